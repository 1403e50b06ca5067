// A byte stream a copy writes into, which can tell whether everything written reached the
// storage and can take back the file it made. Copies need both: a write error that only shows
// at close (a full or pulled volume) must fail the copy, and a failed copy leaves nothing.
#pragma once

#include "engine/io/OvByteStream.h"

class OvWriteStream : public OvByteStream {
 public:
  // Closes the stream; true when every write and the close itself succeeded.
  virtual bool finish() = 0;
  // Closes the stream and removes the file it wrote.
  virtual void discard() = 0;
};

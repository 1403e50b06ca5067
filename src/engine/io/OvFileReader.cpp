/*
 * Passes the reader's calls on to the flat byte-stream functions, which answer 0 once the handle
 * is gone.
 */
#include "engine/io/OvFileReader.h"

#include "engine/io/OvFileHandle.h"

uint64_t OvFileReader::getFileSize() { return OvFileSize(handle_); }

uint64_t OvFileReader::read(uint64_t count, void* destination) { return OvFileRead(handle_, count, destination); }

uint64_t OvFileReader::tell() { return OvFileTell(handle_); }

bool OvFileReader::seek(int64_t offset, int32_t origin) {
  // Without the handle test a null handle would look like success, since OvFileSeek then answers
  // 0.
  return handle_ && OvFileSeek(handle_, offset, origin) == 0;
}

void OvFileReader::close() { OvFileClose(handle_); }

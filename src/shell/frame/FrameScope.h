// Which frame a source notification belongs to. The window's frame and the pickers presented
// over it (songs for a playlist, a quick-function location) post the same "upperTabChanged" and
// source-selector notifications; a screen follows only those of the frame it sits in, so a
// source chosen in a picker never switches the lists of the window beneath it.
#pragma once

class QWidget;

namespace shell::framescope {

// Senders whose frame is read from their place in the widget tree (the frames themselves and the
// source selectors), known by the pointer they post as the notification's object. Main thread only.
void addSender(const void* object, const QWidget* widget);
void removeSender(const void* object);

// Whether a notification posted by `sender` concerns `receiver`: false only when both stand in
// frames and the frames differ. A sender not registered (a home screen's shortcut, a test) and a
// receiver not yet in a frame are concerned.
bool concerns(const QWidget& receiver, const void* sender);

}  // namespace shell::framescope

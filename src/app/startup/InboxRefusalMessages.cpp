/*
 * Turns refusals into the short list a window can show, carrying text keys instead of finished
 * wording. messageFor walks the refusals in the order given, cuts each path down to a name and
 * asks reasonKey for the reason. Neither method keeps state between calls.
 */
#include "app/startup/InboxRefusalMessages.h"

#include <filesystem>
#include <string>
#include <utility>

const char* InboxRefusalMessages::reasonKey(InboxRefusal::Reason reason) {
  using Reason = InboxRefusal::Reason;
  switch (reason) {
    case Reason::Missing: return "IDS_MSG_NOT_ADDED_MISSING";
    case Reason::Unreadable: return "IDS_MSG_NOT_ADDED_UNREADABLE";
    case Reason::InLibrary: return "IDS_MSG_NOT_ADDED_IN_LIBRARY";
    case Reason::NotAudio: return "IDS_MSG_NOT_ADDED_NOT_AUDIO";
    case Reason::Damaged: return "IDS_MSG_NOT_ADDED_DAMAGED";
    // Falls to the empty key below; messageFor skips this reason first, so no line carries that
    // key.
    case Reason::GivenTwice: break;
    case Reason::NotCopied: return "IDS_MSG_NOT_ADDED_NOT_COPIED";
    case Reason::InboxUnwritable: return "IDS_MSG_NOT_ADDED_FOLDER_UNWRITABLE";
    case Reason::NoFreeName: return "IDS_MSG_NOT_ADDED_NO_FREE_NAME";
    case Reason::NoAudioInFolder: return "IDS_MSG_NOT_ADDED_NO_AUDIO_IN_FOLDER";
    case Reason::CalledOff: return "IDS_MSG_NOT_ADDED_CALLED_OFF";
  }
  return "";
}

InboxRefusalMessage InboxRefusalMessages::messageFor(const std::vector<InboxRefusal>& refused) {
  InboxRefusalMessage message;
  for (const InboxRefusal& refusal : refused) {
    if (refusal.reason == InboxRefusal::Reason::GivenTwice) continue;
    // Counting goes on once the list is full: ten refusals, one of them GivenTwice, give eight
    // lines and more = 1.
    if (message.lines.size() == kMostLines) {
      ++message.more;
      continue;
    }
    // "dir/", "dir/." and "dir/sub/.." name "dir"; the root has no name but its path.
    const std::filesystem::path path = std::filesystem::path(refusal.path).lexically_normal();
    std::string name = path.filename().string();
    if (name.empty()) name = path.parent_path().filename().string();
    if (name.empty()) name = refusal.path;
    InboxRefusalLine line{std::move(name), reasonKey(refusal.reason), {}};
    // Only this reason passes its detail on; a detail set with another reason does not reach the
    // message.
    if (refusal.reason == InboxRefusal::Reason::Unreadable) line.reasonArguments.push_back(refusal.detail);
    message.lines.push_back(std::move(line));
  }
  return message;
}

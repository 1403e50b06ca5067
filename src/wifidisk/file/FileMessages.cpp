/*
 * Turns a file command's record into its JSON request text and turns the device's JSON reply back
 * into fields of the same record. A builder and a parser each switch on the record's command: the
 * builder writes retstr, and the parser reads rcv_buf. Most replies are parsed into one whole
 * tree, from which a small function per command picks its values. A listing takes another path,
 * where a scanner walks the text and each entry goes onto the list before the next is read. In
 * both, the header's error and the shape of the data decide the result.
 */
#include "wifidisk/file/FileMessages.h"

#include <algorithm>
#include <climits>
#include <optional>

#include "wifidisk/transport/WifiDiskJson.h"
#include "wifidisk/transport/WifiDiskLog.h"

namespace {

// Passes the length along, so a NUL byte inside the value does not cut it short. The new object
// belongs to whichever object or array it is added to.
json_object* text(const std::string& value) { return json_object_new_string_len(value.data(), int(value.size())); }

// Gives no value for a null object, a missing key or a member that is not a JSON integer, so
// callers can tell an absent number from a real 0. A number sent as a string is not converted.
std::optional<int64_t> int64Of(json_object* object, const char* key) {
  json_object* member = nullptr;
  if (!object || !json_object_object_get_ex(object, key, &member) || !json_object_is_type(member, json_type_int))
    return std::nullopt;
  return json_object_get_int64(member);
}

// A negative number becomes 0 instead of wrapping: -1 would otherwise turn into
// 18446744073709551615.
uint64_t unsignedOf(int64_t value) { return value < 0 ? 0 : uint64_t(value); }

// Replies wrap their single data object in an array. The pointer is borrowed from that array, so
// it must not be released or used after the tree is gone.
json_object* firstOf(json_object* array) {
  if (!array || !json_object_is_type(array, json_type_array) || json_object_array_length(array) == 0) return nullptr;
  json_object* first = json_object_array_get_idx(array, 0);
  return json_object_is_type(first, json_type_object) ? first : nullptr;
}

// Accepts two shapes: a plain array of disks, or an array whose first element carries "diskDir"
// and holds the disks in "diskInfoList". The plain shape leaves diskDirState at 1. An empty array
// succeeds without touching the caller's disk list.
int parseStorage(json_object* data, file_client_info& info) {
  if (!data || !json_object_is_type(data, json_type_array)) {
    DM_ERROR("data json NULL");
    return -1;
  }
  info.diskDirState = 1;
  if (json_object_array_length(data) == 0) return 0;
  json_object* disks = data;
  json_object* first = json_object_array_get_idx(data, 0);
  if (auto dir = dm_json_int(first, "diskDir")) {
    info.diskDirState = *dir;
    if (!json_object_object_get_ex(first, "diskInfoList", &disks) || !json_object_is_type(disks, json_type_array)) {
      DM_ERROR("diskInfoList json NULL");
      return -1;
    }
  }
  // Disks are gathered here and moved to the caller's list only at the end, so one bad entry fails
  // the reply without leaving a half-filled list behind.
  DiskList list;
  for (size_t i = 0; i < json_object_array_length(disks); ++i) {
    json_object* disk = json_object_array_get_idx(disks, i);
    auto name = dm_json_string(disk, "displayName");
    auto path = dm_json_string(disk, "path");
    auto size = int64Of(disk, "size");
    auto avSize = int64Of(disk, "avSize");
    if (!name || !path || !size || !avSize) {
      DM_ERROR("access NULL");
      return -1;
    }
    const std::string fsType(dm_json_string(disk, "fsType").value_or("UNKNOWN"));
    if (add_disk_to_list(list, *name, *path, unsignedOf(*size), unsignedOf(*avSize),
                         dm_json_int(disk, "diskType").value_or(0), dm_json_int(disk, "auth").value_or(0), fsType) != 0) {
      DM_ERROR("add disk info to list error");
      return -1;
    }
  }
  if (info.diskList) *info.diskList = std::move(list);
  return 0;
}

// One entry of a listing's "filelist" onto the list; -1 when it lacks a required member.
int addListingEntry(json_object* entry, FileListRecord& list) {
  // The entry's time comes under the key "data". Size, time and isFolder are required, while a
  // missing name, path or file_uuid is stored as an empty string.
  auto size = int64Of(entry, "size");
  auto time = int64Of(entry, "data");
  auto isFolder = dm_json_int(entry, "isFolder");
  if (!size || !time || !isFolder) return -1;
  // Both 1 and 16 mark a folder and are stored as 1; 0 stays 0 and any other value becomes -1. So
  // 16 gives 1 and 2 gives -1, and only the former is added to folderCount.
  const int8_t folder = (*isFolder == 1 || *isFolder == 16) ? 1 : int8_t(*isFolder == 0 ? 0 : -1);
  json_object* attr = nullptr;
  // Only a JSON true hides the entry; a number or string in "attr" counts as not hidden.
  const bool hidden = json_object_object_get_ex(entry, "attr", &attr) && json_object_is_type(attr, json_type_boolean) &&
                      json_object_get_boolean(attr);
  if (add_file_to_list(list.nodes, dm_json_string(entry, "name").value_or(""), unsignedOf(*size), unsignedOf(*time),
                       folder, dm_json_string(entry, "path").value_or(""), dm_json_string(entry, "file_uuid").value_or(""),
                       hidden ? 1 : 0) != 0)
    return -1;
  if (folder == 1) ++list.folderCount;
  return 0;
}

// Walks a JSON text value by value: the listing's outer objects by hand, each member's value
// (a header, one file entry) parsed as a tree of its own and dropped once read.
class ListingScanner {
 public:
  // Keeps a view and no copy, so the text must outlive the scanner and stay unchanged. A failed
  // tokener allocation is caught in value(), which then yields nothing.
  explicit ListingScanner(std::string_view text) : text_(text), tokener_(json_tokener_new()) {}
  ~ListingScanner() {
    if (tokener_) json_tokener_free(tokener_);
  }
  // The scanner owns its tokener, and a copy would free it a second time.
  ListingScanner(const ListingScanner&) = delete;
  ListingScanner& operator=(const ListingScanner&) = delete;

  // Moves past white space but not past the character itself, so a caller can choose how to read
  // what follows.
  bool peek(char c) {
    skipSpace();
    return at_ < text_.size() && text_[at_] == c;
  }
  bool take(char c) {
    if (!peek(c)) return false;
    ++at_;
    return true;
  }
  // The next value, or none when the text holds no whole value here or its tree would cost more
  // than the budget (overBudget() tells).
  DmJson value() {
    if (!tokener_ || at_ >= text_.size()) return nullptr;
    // The cost is judged before parsing, so a tree over the budget is never built.
    if (dm_json_cost(text_.substr(at_)) > kDmJsonParseBudgetBytes) {
      DM_ERROR("listing value refused: its tree would take more than %zu bytes", kDmJsonParseBudgetBytes);
      overBudget_ = true;
      return nullptr;
    }
    // One tokener serves every value, so the state left by the previous parse has to be cleared
    // first.
    json_tokener_reset(tokener_);
    // The tokener takes an int length; the cap keeps the cast from turning negative on a very long
    // text.
    const size_t left = std::min(text_.size() - at_, size_t(INT32_MAX));
    DmJson object(json_tokener_parse_ex(tokener_, text_.data() + at_, int(left)));
    // A value cut off by the end of the text leaves the tokener waiting for more, which is not
    // success, so it is refused as well.
    if (json_tokener_get_error(tokener_) != json_tokener_success) return nullptr;
    // Only the bytes consumed are skipped. For the text "a":1 the key takes three bytes and at_
    // lands on the colon, where key() expects it.
    at_ += json_tokener_get_parse_end(tokener_);
    return object;
  }
  // The next member's name and its colon; none at a malformed text.
  std::optional<std::string> key() {
    // The name is parsed as a JSON value, so escapes in it are decoded before it is compared.
    DmJson name = value();
    if (!name || !json_object_is_type(name.get(), json_type_string) || !take(':')) return std::nullopt;
    return std::string(json_object_get_string(name.get()), size_t(json_object_get_string_len(name.get())));
  }
  // After a member or element: true to go on, false at the close; none at a malformed text.
  std::optional<bool> next(char close) {
    // A comma right before the close also gives true, but the read that follows then finds no
    // value and fails.
    if (take(',')) return true;
    if (take(close)) return false;
    return std::nullopt;
  }
  bool atEnd() {
    skipSpace();
    return at_ >= text_.size();
  }
  bool overBudget() const { return overBudget_; }

 private:
  void skipSpace() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r'))
      ++at_;
  }

  std::string_view text_;
  size_t at_ = 0;
  json_tokener* tokener_;
  // Stays set once raised. value() reports each failure as an empty result, so this flag is what
  // still separates a size refusal from malformed text at the end.
  bool overBudget_ = false;
};

// The listing's "data" object; its entries go straight onto list.
int readListingData(ListingScanner& scan, FileListRecord& list, bool* complete) {
  // All three members must be seen for the listing to count as complete. An empty object therefore
  // returns 0 but leaves complete false.
  bool sawCount = false, sawTotal = false, sawEntries = false;
  if (!scan.take('{')) return -1;
  if (!scan.take('}')) {
    for (;;) {
      const auto name = scan.key();
      if (!name) return -1;
      if (*name == "filelist") {
        if (!scan.take('[')) return -1;
        // Set at the opening bracket, so an empty folder with "filelist":[] still counts as having
        // its entries.
        sawEntries = true;
        size_t entries = 0;
        if (!scan.take(']')) {
          for (;;) {
            // The entry's tree is released at the end of each pass, so only one is held at a time.
            DmJson entry = scan.value();
            if (!entry) return -1;
            // Counted before it is added: entry 100000 is kept and entry 100001 refuses the
            // listing.
            if (++entries > kDmListingMaxEntries) {
              DM_ERROR("listing of more than %zu entries refused", kDmListingMaxEntries);
              return DM_FILE_ERR_TOO_LARGE;
            }
            if (addListingEntry(entry.get(), list) != 0) return -1;
            const auto more = scan.next(']');
            if (!more) return -1;
            if (!*more) break;
          }
        }
      } else {
        DmJson member = scan.value();
        if (!member) return -1;
        // A count of the wrong type is passed over and leaves its flag unset. Members with other
        // names are read only to get past them.
        if (*name == "count" && json_object_is_type(member.get(), json_type_int)) {
          list.count = json_object_get_int(member.get());
          sawCount = true;
        } else if (*name == "totalCount" && json_object_is_type(member.get(), json_type_int)) {
          list.totalCount = json_object_get_int(member.get());
          sawTotal = true;
        }
      }
      const auto more = scan.next('}');
      if (!more) return -1;
      if (!*more) break;
    }
  }
  *complete = sawCount && sawTotal && sawEntries;
  return 0;
}

// Header and data may come in either order, so the header's error is weighed only after the whole
// object has been read.
int readListingReply(ListingScanner& scan, file_client_info& info, FileListRecord& list) {
  bool sawHeader = false, sawData = false, complete = false;
  int dataResult = 0;
  if (!scan.take('{')) return -1;
  if (!scan.take('}')) {
    for (;;) {
      const auto name = scan.key();
      if (!name) return -1;
      if (*name == "data" && !scan.peek('{')) {
        // Not the listing's object (a refusal may carry anything): read and left aside.
        if (!scan.value()) return -1;
      } else if (*name == "data") {
        sawData = true;
        dataResult = readListingData(scan, list, &complete);
        // Only a refusal for size stops here; a malformed data object matters only if no error
        // in the header explains it, which is known at the end.
        if (dataResult == DM_FILE_ERR_TOO_LARGE) {
          // Entries read before the refusal are already on the caller's list, so they are dropped
          // here.
          list.nodes.clear();
          return dataResult;
        }
        if (dataResult != 0) return -1;
      } else {
        DmJson member = scan.value();
        if (!member) return -1;
        if (*name == "header") {
          json_object* header = member.get();
          if (!json_object_is_type(header, json_type_object)) return -1;
          sawHeader = true;
          // A missing cmd or error reads as 0, whereas a missing session or seq leaves the
          // record's earlier value in place.
          info.replyCmd = dm_json_int(header, "cmd").value_or(0);
          info.error = dm_json_int(header, "error").value_or(0);
          if (auto session = dm_json_string(header, "session")) info.session = dm_bounded_text(*session, kDmSessionBytes);
          if (auto seq = dm_json_int(header, "seq")) info.seq = *seq;
        }
      }
      const auto more = scan.next('}');
      if (!more) return -1;
      if (!*more) break;
    }
  }
  // Anything but white space after the outer object makes the reply malformed, as does a missing
  // header.
  if (!scan.atEnd() || !sawHeader) {
    DM_ERROR("access NULL");
    return -1;
  }
  // The device's error comes before the completeness check, since a refusal need not carry a
  // listing. An error of 5 without data returns 5; an error of 0 without data returns -1.
  if (info.error) return info.error;
  if (!sawData || !complete) return -1;
  return 0;
}

int parseListingReply(file_client_info& info) {
  ListingScanner scan(info.rcv_buf);
  // Entries go straight to the caller's record, as they are read.
  FileListRecord scratch;
  // Without a caller's record the entries go to a scratch list, so the reply is still checked in
  // full.
  FileListRecord& list = info.fileList ? *info.fileList : scratch;
  const int rc = readListingReply(scan, info, list);
  // The reading functions turn an over-budget value into a plain -1, which is replaced here by the
  // size error after the partial list is emptied.
  if (rc != 0 && scan.overBudget()) {
    list.nodes.clear();
    return DM_FILE_ERR_TOO_LARGE;
  }
  return rc;
}

// Here data is read as an object itself, not as an array around one. Status is required; without a
// count or an "incompleteInfo" array the status alone is a valid answer.
int parseCheckUpload(json_object* data, file_client_info& info) {
  auto status = dm_json_int(data, "status");
  if (!data || !status) return -1;
  info.status = *status;
  auto count = dm_json_int(data, "count");
  if (!count) return 0;
  info.count = *count;
  json_object* ranges = nullptr;
  if (!json_object_object_get_ex(data, "incompleteInfo", &ranges) || !json_object_is_type(ranges, json_type_array)) return 0;
  for (size_t i = 0; i < json_object_array_length(ranges); ++i) {
    json_object* range = json_object_array_get_idx(ranges, i);
    auto start = int64Of(range, "start");
    auto end = int64Of(range, "end");
    if (!start || !end) return -1;
    // Each range goes to the front but keeps the device's index as its number. Ranges 0-10 and
    // 20-30 end up as number 1 (20-30), then number 0 (0-10).
    info.ranges.insert(info.ranges.begin(), DmRange{int(i), *start, *end});
  }
  return 0;
}

// A message without data is accepted and leaves the record as it was, and so does any single field
// that is missing.
int parseProgress(json_object* data, file_client_info& info) {
  if (!data) return 0;
  json_object* first = firstOf(data);
  if (!first) return -1;
  if (auto status = dm_json_int(first, "status")) info.status = *status;
  // The name and counts are taken only at status 1; with another status the record keeps those of
  // the last such message.
  if (info.status == 1) {
    if (auto name = dm_json_string(first, "curName")) info.curName = std::string(*name);
    if (auto count = dm_json_int(first, "curCount")) info.count = *count;
    if (auto files = dm_json_int(first, "fileCount")) info.fileCount = *files;
  }
  return 0;
}

}  // namespace

int dm_file_build_request(file_client_info& info) {
  DmJson root(json_object_new_object());
  // Not yet part of root, so each path below must either hand it to the data array or release it.
  json_object* d = json_object_new_object();
  bool withData = true;
  switch (info.cmd) {
    case DM_FILE_STORAGE: withData = false; break;
    case DM_FILE_LIST:
      json_object_object_add(d, "path", text(info.path));
      json_object_object_add(d, "pageNum", json_object_new_int(info.pageNum));
      json_object_object_add(d, "offset", json_object_new_int(0));
      json_object_object_add(d, "length", json_object_new_int(0));
      break;
    case DM_FILE_MKDIR:
    case DM_FILE_EXISTS: json_object_object_add(d, "path", text(info.path)); break;
    case DM_FILE_MOVE:
      json_object_object_add(d, "srcPath", text(info.srcPath));
      json_object_object_add(d, "desPath", text(info.desPath));
      break;
    case DM_FILE_DOWNLOAD:
      // The "path" member is srcPath for a download but desPath for an upload and its check.
      json_object_object_add(d, "path", text(info.srcPath));
      json_object_object_add(d, "offset", json_object_new_int64(info.offset));
      json_object_object_add(d, "length", json_object_new_int64(info.end));
      break;
    case DM_FILE_UPLOAD:
      json_object_object_add(d, "path", text(info.desPath));
      json_object_object_add(d, "fileSize", json_object_new_int64(info.file_length));
      json_object_object_add(d, "modifyTime", json_object_new_int64(info.modifyTime));
      json_object_object_add(d, "offset", json_object_new_int64(info.offset));
      json_object_object_add(d, "length", json_object_new_int64(info.end));
      break;
    case DM_FILE_CHECK_UPLOAD:
      json_object_object_add(d, "path", text(info.desPath));
      json_object_object_add(d, "modifyTime", json_object_new_int64(info.modifyTime));
      json_object_object_add(d, "fileSize", json_object_new_int64(info.file_length));
      break;
    case DM_FILE_DELETE:
    case DM_FILE_DELETE_PROGRESS:
    case DM_FILE_COPY:
      // This seq inside data is the task number. The header's own seq is a separate field and is
      // sent as 0.
      if (info.taskSeq != 0) json_object_object_add(d, "seq", json_object_new_int(info.taskSeq));
      json_object_object_add(d, "path", text(info.srcPath));
      if (info.cmd == DM_FILE_COPY) json_object_object_add(d, "desPath", text(info.desPath));
      break;
    default:
      json_object_put(d);
      DM_ERROR("input cmd is not finished!");
      return -1;
  }
  if (withData) {
    json_object* array = json_object_new_array();
    // The array takes over d, root takes over the array, and releasing root then frees them all.
    json_object_array_add(array, d);
    json_object_object_add(root.get(), "data", array);
  } else {
    json_object_put(d);
  }
  json_object* header = json_object_new_object();
  json_object_object_add(header, "cmd", json_object_new_int(info.cmd));
  json_object_object_add(header, "session", text(info.session));
  json_object_object_add(header, "seq", json_object_new_int(0));
  if (info.cmd != DM_FILE_LIST) json_object_object_add(header, "error", json_object_new_int(0));
  json_object_object_add(root.get(), "header", header);
  info.retstr = dm_json_spaced(root.get());
  return info.retstr.empty() ? -1 : 0;
}

int dm_file_parse_reply(file_client_info& info) {
  // Must come before the whole-text parse, which would build a listing as one tree.
  if (info.cmd == DM_FILE_LIST) return parseListingReply(info);
  DmJson root = dm_json_parse(info.rcv_buf);
  json_object* header = nullptr;
  if (!root || !json_object_is_type(root.get(), json_type_object) ||
      !json_object_object_get_ex(root.get(), "header", &header) || !json_object_is_type(header, json_type_object)) {
    DM_ERROR("access NULL");
    return -1;
  }
  // Progress and the final delete reply pick their own parser; any other cmd keeps the request's.
  info.replyCmd = dm_json_int(header, "cmd").value_or(0);
  // The change stays in the record, so info.cmd no longer names the request after such a reply.
  // replyCmd keeps the number as sent, for every reply that has a header.
  if (info.replyCmd == DM_FILE_PROGRESS || info.replyCmd == DM_FILE_DELETE_PROGRESS) info.cmd = info.replyCmd;
  info.error = dm_json_int(header, "error").value_or(0);
  if (auto session = dm_json_string(header, "session")) info.session = dm_bounded_text(*session, kDmSessionBytes);
  if (auto seq = dm_json_int(header, "seq")) info.seq = *seq;

  json_object* data = nullptr;
  // Data stays null when the member is missing, and the cases below decide whether that is an
  // error.
  json_object_object_get_ex(root.get(), "data", &data);
  switch (info.cmd) {
    case DM_FILE_STORAGE: return info.error ? info.error : parseStorage(data, info);
    case DM_FILE_MKDIR:
    case DM_FILE_MOVE: return info.error;
    case DM_FILE_EXISTS: {
      if (info.error) return info.error;
      // A reply without data is a success that leaves status unchanged; data without a status is
      // malformed.
      if (!data) return 0;
      auto status = dm_json_int(firstOf(data), "status");
      if (!status) return -1;
      info.status = *status;
      return 0;
    }
    case DM_FILE_DOWNLOAD: {
      if (info.error) return info.error;
      json_object* first = firstOf(data);
      // An empty or missing data array yields a null first object, which int64Of turns into no
      // value, so the reply fails here.
      auto length = int64Of(first, "contentLength");
      if (!length) return -1;
      info.length = *length;
      if (auto time = int64Of(first, "modifyTime")) info.modifyTime = uint32_t(*time);
      return 0;
    }
    case DM_FILE_UPLOAD: {
      if (info.error) return info.error;
      auto status = dm_json_int(firstOf(data), "status");
      if (!status) return -1;
      info.status = *status;
      return 0;
    }
    case DM_FILE_CHECK_UPLOAD: return info.error ? info.error : parseCheckUpload(data, info);
    // From here on the device's error is not the return value: 0 means only that the message was
    // read, and the error itself is left in info.error.
    case DM_FILE_PROGRESS: return parseProgress(data, info);
    case DM_FILE_DELETE:
    case DM_FILE_COPY:
    case DM_FILE_DELETE_PROGRESS: return 0;
    default: return -1;
  }
}

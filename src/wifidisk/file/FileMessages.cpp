#include "wifidisk/file/FileMessages.h"

#include "wifidisk/transport/WifiDiskJson.h"
#include "wifidisk/transport/WifiDiskLog.h"

namespace {

json_object* text(const std::string& value) { return json_object_new_string_len(value.data(), int(value.size())); }

std::optional<int64_t> int64Of(json_object* object, const char* key) {
  json_object* member = nullptr;
  if (!object || !json_object_object_get_ex(object, key, &member) || !json_object_is_type(member, json_type_int))
    return std::nullopt;
  return json_object_get_int64(member);
}

uint64_t unsignedOf(int64_t value) { return value < 0 ? 0 : uint64_t(value); }

json_object* firstOf(json_object* array) {
  if (!array || !json_object_is_type(array, json_type_array) || json_object_array_length(array) == 0) return nullptr;
  json_object* first = json_object_array_get_idx(array, 0);
  return json_object_is_type(first, json_type_object) ? first : nullptr;
}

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

int parseList(json_object* data, file_client_info& info) {
  auto count = dm_json_int(data, "count");
  auto totalCount = dm_json_int(data, "totalCount");
  if (!data || !json_object_is_type(data, json_type_object) || !count || !totalCount) return -1;
  FileListRecord scratch;
  FileListRecord& list = info.fileList ? *info.fileList : scratch;
  list.count = *count;
  list.totalCount = *totalCount;
  json_object* entries = nullptr;
  if (!json_object_object_get_ex(data, "filelist", &entries) || !json_object_is_type(entries, json_type_array)) return -1;
  for (size_t i = 0; i < json_object_array_length(entries); ++i) {
    json_object* entry = json_object_array_get_idx(entries, i);
    auto size = int64Of(entry, "size");
    auto time = int64Of(entry, "data");
    auto isFolder = dm_json_int(entry, "isFolder");
    if (!size || !time || !isFolder) return -1;
    const int8_t folder = (*isFolder == 1 || *isFolder == 16) ? 1 : int8_t(*isFolder == 0 ? 0 : -1);
    json_object* attr = nullptr;
    const bool hidden = json_object_object_get_ex(entry, "attr", &attr) && json_object_is_type(attr, json_type_boolean) &&
                        json_object_get_boolean(attr);
    if (add_file_to_list(list.nodes, dm_json_string(entry, "name").value_or(""), unsignedOf(*size), unsignedOf(*time),
                         folder, dm_json_string(entry, "path").value_or(""), dm_json_string(entry, "file_uuid").value_or(""),
                         hidden ? 1 : 0) != 0)
      return -1;
    if (folder == 1) ++list.folderCount;
  }
  return 0;
}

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
    info.ranges.insert(info.ranges.begin(), DmRange{int(i), *start, *end});
  }
  return 0;
}

int parseProgress(json_object* data, file_client_info& info) {
  if (!data) return 0;
  json_object* first = firstOf(data);
  if (!first) return -1;
  if (auto status = dm_json_int(first, "status")) info.status = *status;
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
  DmJson root = dm_json_parse(info.rcv_buf);
  json_object* header = nullptr;
  if (!root || !json_object_is_type(root.get(), json_type_object) ||
      !json_object_object_get_ex(root.get(), "header", &header) || !json_object_is_type(header, json_type_object)) {
    DM_ERROR("access NULL");
    return -1;
  }
  // Progress and the final delete reply pick their own parser; any other cmd keeps the request's.
  info.replyCmd = dm_json_int(header, "cmd").value_or(0);
  if (info.replyCmd == DM_FILE_PROGRESS || info.replyCmd == DM_FILE_DELETE_PROGRESS) info.cmd = info.replyCmd;
  info.error = dm_json_int(header, "error").value_or(0);
  if (auto session = dm_json_string(header, "session")) info.session = dm_bounded_text(*session, kDmSessionBytes);
  if (auto seq = dm_json_int(header, "seq")) info.seq = *seq;

  json_object* data = nullptr;
  json_object_object_get_ex(root.get(), "data", &data);
  switch (info.cmd) {
    case DM_FILE_STORAGE: return info.error ? info.error : parseStorage(data, info);
    case DM_FILE_LIST: return info.error ? info.error : parseList(data, info);
    case DM_FILE_MKDIR:
    case DM_FILE_MOVE: return info.error;
    case DM_FILE_EXISTS: {
      if (info.error) return info.error;
      if (!data) return 0;
      auto status = dm_json_int(firstOf(data), "status");
      if (!status) return -1;
      info.status = *status;
      return 0;
    }
    case DM_FILE_DOWNLOAD: {
      if (info.error) return info.error;
      json_object* first = firstOf(data);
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
    case DM_FILE_PROGRESS: return parseProgress(data, info);
    case DM_FILE_DELETE:
    case DM_FILE_COPY:
    case DM_FILE_DELETE_PROGRESS: return 0;
    default: return -1;
  }
}

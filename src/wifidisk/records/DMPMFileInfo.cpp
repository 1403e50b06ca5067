/*
 * Converts a listing from the core into kit records, keeping its order, and describes them for
 * logs. Sorting and the hidden setting belong to an earlier step; here entries are dropped by name
 * alone.
 */
#include "wifidisk/records/DMPMFileInfo.h"

// topImagePaths stays unset, and any folder value other than 0 counts as a folder.
DMPMFileInfo DMPMFileInfo::from(const FileNode& node) {
  DMPMFileInfo info;
  info.size = node.size;
  info.date = node.time;
  info.isFolder = node.folder != 0;
  info.name = kitText(node.name);
  info.path = kitText(node.path);
  info.count = node.count;
  info.attrState = (node.hidden & 1) != 0;
  return info;
}

std::string DMPMFileInfo::debugDescription() const {
  return KitDescription("DMPMFileInfo", this)
      .add("size", size)
      .add("date", date)
      .addFlag("isFolder", isFolder)
      .add("name", name)
      .add("path", path)
      .add("count", count)
      .addFlag("attrState", attrState)
      .text();
}

DMPMFileListInfo DMPMFileListInfo::from(const FileListRecord& record) {
  DMPMFileListInfo info;
  info.count = record.count;
  info.totalCount = record.totalCount;
  info.totalPage = record.pageTotal;
  info.pageSize = record.pageSize;
  info.fileList.emplace();
  // Dot-names go whatever their hidden flag says, while an empty name is kept. With a count of 5
  // and two dot-names among five nodes, fileList holds 3 entries and count still says 5.
  for (const FileNode& node : record.nodes)
    if (node.name.empty() || node.name[0] != '.') info.fileList->push_back(DMPMFileInfo::from(node));
  return info;
}

std::string DMPMFileListInfo::debugDescription() const {
  std::string files = "(";
  if (fileList)
    for (const DMPMFileInfo& file : *fileList) files.append("\n").append(file.description()).append(",");
  files += ")";
  // An absent list prints as a pair of quotes, to tell it from an empty one, "()".
  return KitDescription("DMPMFileListInfo", this)
      .add("count", count)
      .add("totalCount", totalCount)
      .add("totalPage", totalPage)
      .add("pageSize", pageSize)
      .addRaw("fileList", fileList ? files : "\"\"")
      .text();
}

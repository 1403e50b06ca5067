/*
 * Converts commands and replies to and from their dictionaries. Reading a command is lenient and
 * leaves bad parts empty, whereas reading a reply is strict and gives nullopt on the first part
 * that does not fit.
 */
#include "extras/watch/WatchMessages.h"

Request Request::requestFromMessage(const WatchDictionary& message) {
  Request request;
  if (auto* command = findWatchValue(message, "command"); command && command->isString())
    request.command = command->stringValue();
  if (auto* data = findWatchValue(message, "data"); data && data->isDictionary())
    request.data = data->dictionaryValue();
  return request;
}

WatchDictionary Request::messageDictionary() const {
  return {{"command", command}, {"data", data}};
}

WatchDictionary Response::messageDictionary() const {
  // The empty string stands in for absent data, so the "data" key is present in every reply.
  WatchValue d("");
  if (data && (data->isArray() || data->isDictionary())) d = *data;
  return {{"errorCode", WatchValue::int32(errorCode)}, {"data", d}};
}

std::optional<Response> Response::responseFromMessage(const WatchDictionary& message) {
  auto* errorCode = findWatchValue(message, "errorCode");
  if (!errorCode) return std::nullopt;
  auto code = errorCode->readInt32();
  if (!code) return std::nullopt;
  auto* data = findWatchValue(message, "data");
  if (!data) return std::nullopt;
  Response response{*code, std::nullopt};
  // An empty array passes and is kept as an empty list, while one non-dictionary element rejects
  // the whole reply.
  if (data->isArray()) {
    for (const auto& element : data->arrayValue())
      if (!element.isDictionary()) return std::nullopt;
    response.data = *data;
  } else if (data->isDictionary()) {
    response.data = *data;
  } else if (!data->isString()) {
    // A string of any content is accepted and leaves data unset.
    return std::nullopt;
  }
  return response;
}

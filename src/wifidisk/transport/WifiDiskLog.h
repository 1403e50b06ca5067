// The client's log line: "[DM_CLIENT][seconds.micros][file:line][function][LEVEL] message" on
// standard output, as the device kit writes it. Message bodies are never passed in: they carry
// session ids and Wi-Fi pass phrases, so callers log a command, a length and a result only.
#pragma once

#include <functional>
#include <string_view>

enum class DmLogLevel { Debug, Error, Message };

// Replaces where lines go (standard output when unset); tests capture them.
void dm_set_log_sink(std::function<void(std::string_view line)> sink);

// Debug lines are written only when asked for: by a non-empty $ORVALO_WIFIDISK_DEBUG at start, or
// here. Errors and messages are always written.
void dm_set_log_debug(bool on);
bool dm_log_debug();

void dm_log(DmLogLevel level, const char* file, int line, const char* function, const char* format, ...)
    __attribute__((format(printf, 5, 6)));

#define DM_LOG(level, ...) dm_log(level, __FILE__, __LINE__, __func__, __VA_ARGS__)
#define DM_DEBUG(...) DM_LOG(DmLogLevel::Debug, __VA_ARGS__)
#define DM_ERROR(...) DM_LOG(DmLogLevel::Error, __VA_ARGS__)
#define DM_MESSAGE(...) DM_LOG(DmLogLevel::Message, __VA_ARGS__)

// The engine's flat function interface: one function per operation, each taking the engine handle
// first and an int error out-parameter last (may be null; left untouched on success, so callers
// preset it to 0). No exception leaves these functions: the kind of an escaping exception becomes
// the code, tested in this order: runtime error (and any unknown kind) -1, allocation failure -2,
// stream I/O failure -4 (in practice -1, being a runtime error too), invalid argument -3, out of
// range -5, bad cast -6.
#pragma once

#include <cstdint>
#include <exception>

#include "engine/core/OvAudioEngine.h"

// All codes are negative, so none can be mistaken for the 0 that callers preset. This one is also
// the catch-all: it covers a null engine handle and exception types without a code of their own,
// so it does not by itself identify the cause.
constexpr int kOvAudioEngineErrorRuntime = -1;
constexpr int kOvAudioEngineErrorAllocation = -2;
// Reported by this layer itself when the equalizer or the surround parameters to be set are null,
// and otherwise for a std::invalid_argument that escapes the engine.
constexpr int kOvAudioEngineErrorInvalidArgument = -3;
constexpr int kOvAudioEngineErrorStreamIO = -4;
// Stands for std::out_of_range, the type thrown by checked standard accesses such as vector::at.
constexpr int kOvAudioEngineErrorOutOfRange = -5;
// Stands for std::bad_cast, as thrown by a failed dynamic_cast to a reference; std::bad_any_cast
// derives from it and counts too.
constexpr int kOvAudioEngineErrorBadCast = -6;

// The code for an exception (a null pointer counts as a runtime error).
int OvAudioEngineErrorCode(std::exception_ptr exception);

using OvAudioEngineRef = OvAudioEngine*;

// Returns a new engine owned by the caller, or null if it could not be built; no code says why.
// Pair each successful call with one OvAudioEngine_Destroy.
OvAudioEngineRef OvAudioEngine_Create();
// Ends the life of the handle, so no other function may be given it afterwards. Null is accepted
// and ignored.
void OvAudioEngine_Destroy(OvAudioEngineRef engine);

// In this and the following callback setters, f and c are registered together, so changing only
// the context still means passing the function again.
void OvAudioEngine_SetCallbackWillChangePlayMusic(OvAudioEngineRef e, OvWillChangePlayMusicCallback f, void* c, int* error);
void OvAudioEngine_SetCallbackDidChangePlayMusic(OvAudioEngineRef e, OvDidChangePlayMusicCallback f, void* c, int* error);
void OvAudioEngine_SetCallbackChangePlayState(OvAudioEngineRef e, OvChangePlayStateCallback f, void* c, int* error);
void OvAudioEngine_SetCallbackFinishPlaying(OvAudioEngineRef e, OvFinishPlayingCallback f, void* c, int* error);
void OvAudioEngine_SetCallbackSeekPosition(OvAudioEngineRef e, OvSeekPositionCallback f, void* c, int* error);
void OvAudioEngine_SetCallbackAnalyzeData(OvAudioEngineRef e, OvAnalyzeDataCallback f, void* c, int* error);
void OvAudioEngine_SetCallbackAnalyzeDSDData(OvAudioEngineRef e, OvAnalyzeDSDDataCallback f, void* c, int* error);
void OvAudioEngine_SetCallbackChangeOutputSamplingrate(OvAudioEngineRef e, OvChangeOutputSamplingrateCallback f, void* c,
                                                       int* error);
void OvAudioEngine_SetCallbackChangeOutputMode(OvAudioEngineRef e, OvChangeOutputModeCallback f, void* c, int* error);
// A source ended in a decode error (code OvAudioEngine::kDecodeErrorCode); its end follows as usual.
void OvAudioEngine_SetCallbackErrorOccer(OvAudioEngineRef e, OvErrorOccerCallback f, void* c, int* error);
// Takes the whole set at once: to replace one function, pass the other two and the context again.
void OvAudioEngine_SetOfflineRenderCallbacks(OvAudioEngineRef e, OvAudioEngine::OfflineStartCallback start,
                                             OvAudioEngine::OfflineStopCallback stop,
                                             OvAudioEngine::OfflineOutputCallback block, void* context, int* error);

void OvAudioEngine_CloseDataSource(OvAudioEngineRef e, int* error);
void OvAudioEngine_SetSupportedSamplingRates(OvAudioEngineRef e, const OvRateListEntry* entries, uint32_t count,
                                             int* error);
void OvAudioEngine_DeviceChanged(OvAudioEngineRef e, int* error);
// Always returns 0, even after a failure; read error for the outcome. The same holds for the reset
// function below.
int OvAudioEngine_SetOverrideSamplingRate(OvAudioEngineRef e, uint32_t rateHz, int* error);
int OvAudioEngine_ResetOverrideSamplingRate(OvAudioEngineRef e, int* error);
void OvAudioEngine_SetDataSource(OvAudioEngineRef e, const platform::Url* url, int* error);
// A clean error means only that the request was accepted without an exception. It says nothing
// about how the loading itself ends.
void OvAudioEngine_SetDataSourceAsync(OvAudioEngineRef e, const platform::Url* url, void* context,
                                      OvAudioEngine::AsyncResultFunction function, int* error);
void OvAudioEngine_SetNextDataSource(OvAudioEngineRef e, const platform::Url* url, int* error);
// Returned by value, so the caller holds its own Url object; after a failure it is a
// default-constructed one.
platform::Url OvAudioEngine_GetDataSource(OvAudioEngineRef e, int* error);
platform::Url OvAudioEngine_GetNextDataSource(OvAudioEngineRef e, int* error);
// False can mean either that nothing is loading or that the call failed, as with the other bool
// queries here.
bool OvAudioEngine_IsAsyncLoading(OvAudioEngineRef e, int* error);
void OvAudioEngine_SetStreamingActive(OvAudioEngineRef e, int* error);
void OvAudioEngine_SetupStreaming(OvAudioEngineRef e, const char* clientId, const char* token, int* error);
void OvAudioEngine_Play(OvAudioEngineRef e, int* error);
void OvAudioEngine_Stop(OvAudioEngineRef e, int* error);
void OvAudioEngine_Pause(OvAudioEngineRef e, int* error);
bool OvAudioEngine_IsPlaying(OvAudioEngineRef e, int* error);
void OvAudioEngine_SeekTo(OvAudioEngineRef e, uint32_t ms, int* error);
void OvAudioEngine_SeekToAsync(OvAudioEngineRef e, uint32_t ms, void* context,
                               OvAudioEngine::SeekCompletionFunction function, int* error);
bool OvAudioEngine_IsSeeking(OvAudioEngineRef e, int* error);
// Gives 0 on failure, as do the other numeric getters, so a position or duration of 0 should be
// trusted only when error is still clear.
uint32_t OvAudioEngine_GetSeekPosition(OvAudioEngineRef e, int* error);
uint32_t OvAudioEngine_GetDuration(OvAudioEngineRef e, int* error);
// Stepping lasts as a state: this call sets it and returns, and a stop call has to set it back.
// Both stop functions clear the same state, so either one cancels rewind or forward.
void OvAudioEngine_StartRewind(OvAudioEngineRef e, int* error);
void OvAudioEngine_StopRewind(OvAudioEngineRef e, int* error);
void OvAudioEngine_StartForward(OvAudioEngineRef e, int* error);
void OvAudioEngine_StopForward(OvAudioEngineRef e, int* error);
void OvAudioEngine_SetLooping(OvAudioEngineRef e, bool looping, int* error);
bool OvAudioEngine_GetLooping(OvAudioEngineRef e, int* error);
tagOvAudioFormat OvAudioEngine_GetInputFormat(OvAudioEngineRef e, int* error);
uint32_t OvAudioEngine_GetInputSamplingRatePCM(OvAudioEngineRef e, int* error);
OvAudioFormatType OvAudioEngine_GetAudioFileFormatType(OvAudioEngineRef e, int* error);
int OvAudioEngine_GetConverterKind(OvAudioEngineRef e, int* error);
bool OvAudioEngine_IsDirectOutput(OvAudioEngineRef e, int* error);
void OvAudioEngine_SetMixerMode(OvAudioEngineRef e, OvAudioMixerMode mode, int* error);
// A failed call returns the multichannel mode. The other mode getters likewise return a real mode
// on failure: PCM for DSD, normal for DSD quality and source rate for up-sampling.
OvAudioMixerMode OvAudioEngine_GetMixerMode(OvAudioEngineRef e, int* error);
void OvAudioEngine_SetDSDMode(OvAudioEngineRef e, OvDSDMode mode, int* error);
OvDSDMode OvAudioEngine_GetDSDMode(OvAudioEngineRef e, int* error);
void OvAudioEngine_SetDSDQualityMode(OvAudioEngineRef e, OvDSDQualityMode mode, int* error);
OvDSDQualityMode OvAudioEngine_GetDSDQualityMode(OvAudioEngineRef e, int* error);
void OvAudioEngine_SetUpSamplingMode(OvAudioEngineRef e, OvUpSamplingMode mode, bool appleMusicCurrent, int* error);
OvUpSamplingMode OvAudioEngine_GetUpSamplingMode(OvAudioEngineRef e, int* error);
void OvAudioEngine_SetMaxSamplingRate(OvAudioEngineRef e, uint32_t rateHz, bool appleMusicCurrent, int* error);
uint32_t OvAudioEngine_GetMaxSamplingRate(OvAudioEngineRef e, int* error);
// Values are not limited here; whatever the caller passes reaches the engine.
void OvAudioEngine_SetMasterVolume(OvAudioEngineRef e, float volume, int* error);
float OvAudioEngine_GetMasterVolume(OvAudioEngineRef e, int* error);
void OvAudioEngine_SetFade(OvAudioEngineRef e, bool fade, int* error);
bool OvAudioEngine_GetFade(OvAudioEngineRef e, int* error);
void OvAudioEngine_SetAnalyze(OvAudioEngineRef e, bool analyze, int* error);
bool OvAudioEngine_GetAnalyze(OvAudioEngineRef e, int* error);
// The equalizer must not be null, or the call stores -3 and the engine's settings are not touched.
// Enabling is a separate call, made through the function below.
void OvAudioEngine_SetEqualizer(OvAudioEngineRef e, const OvEqualizer* equalizer, int* error);
void OvAudioEngine_SetEqualizerEnabled(OvAudioEngineRef e, bool enabled, int* error);
bool OvAudioEngine_IsEqualizerEnabled(OvAudioEngineRef e, int* error);
void OvAudioEngine_SetSurroundParams(OvAudioEngineRef e, const OvSurroundParams* params, int* error);
// Fills the caller's structure through params, unlike the getters that return their value. Check
// error before reading it, since a null handle leaves it unwritten.
void OvAudioEngine_GetSurroundParams(OvAudioEngineRef e, OvSurroundParams* params, int* error);
void OvAudioEngine_SetOfflineRenderEnabled(OvAudioEngineRef e, bool enabled, int* error);
bool OvAudioEngine_IsOfflineRenderEnabled(OvAudioEngineRef e, int* error);
// Pacing of the offline pump for a consumer that does not block (on by default).
void OvAudioEngine_SetOfflineRenderPacing(OvAudioEngineRef e, bool paced, int* error);
void OvAudioEngine_SetSilentMode(OvAudioEngineRef e, bool silent, int* error);
bool OvAudioEngine_IsSilentMode(OvAudioEngineRef e, int* error);
// Returns the engine's own result, or 0 if an exception was caught. A null path is treated as an
// empty one.
int OvAudioEngine_WriteToFile(OvAudioEngineRef e, const char* path, int* error);

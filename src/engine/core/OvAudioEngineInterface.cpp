/*
 * Lets callers drive an OvAudioEngine through plain functions that report failure as an int code
 * instead of an exception. Apart from creating and destroying the engine, a wrapper packs its one
 * engine call into a lambda and hands it to guarded, or to guardedVoid when there is no result.
 * Those check the handle, run the lambda and, if anything is thrown, have OvAudioEngineErrorCode
 * pick the code while the caller gets a fixed fallback value. No state lives here: the handle from
 * OvAudioEngine_Create carries it all and is dead after OvAudioEngine_Destroy.
 */
#include "engine/core/OvAudioEngineInterface.h"

#include <ios>
#include <new>
#include <stdexcept>
#include <typeinfo>

// Finds the code by throwing the stored exception again and letting the first matching handler
// decide, so derived types count as their base. A std::overflow_error, for instance, is a
// std::runtime_error and gives -1. Nothing escapes, because the last handler takes whatever the
// others leave.
int OvAudioEngineErrorCode(std::exception_ptr exception) {
  // Rethrowing a null exception_ptr is undefined behaviour, so null has to be answered before the
  // try block.
  if (!exception) return kOvAudioEngineErrorRuntime;
  // The order is the interface's: a stream failure is a runtime error too, so it reports -1.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wexceptions"
  try {
    std::rethrow_exception(exception);
  } catch (const std::runtime_error&) {
    // std::system_error and std::filesystem::filesystem_error also derive from std::runtime_error
    // and end here.
    return kOvAudioEngineErrorRuntime;
  } catch (const std::bad_alloc&) {
    // Covers std::bad_array_new_length too, which derives from std::bad_alloc.
    return kOvAudioEngineErrorAllocation;
  } catch (const std::ios_base::failure&) {
    return kOvAudioEngineErrorStreamIO;
  } catch (const std::invalid_argument&) {
    // This type and std::out_of_range are siblings under std::logic_error, so neither handler can
    // hide the other and their relative order does not matter.
    return kOvAudioEngineErrorInvalidArgument;
  } catch (const std::out_of_range&) {
    return kOvAudioEngineErrorOutOfRange;
  } catch (const std::bad_cast&) {
    return kOvAudioEngineErrorBadCast;
  } catch (...) {
    // Takes the remaining types, including thrown values that are not std::exception at all. A
    // std::length_error lands here as well, since it is a logic error with no handler of its own.
    return kOvAudioEngineErrorRuntime;
  }
#pragma GCC diagnostic pop
}

namespace {

// Runs body on the engine and returns its result, or stores a code and returns fallback if
// anything is thrown. Callers spell out R because it could otherwise be deduced only from
// fallback: a plain 0 would make it int, and empty braces would give nothing to deduce from.
// Example: OvAudioEngine_GetDuration with a null handle throws before the lambda runs, sets error
// to -1 and returns 0.
template <typename R, typename F>
R guarded(OvAudioEngineRef engine, int* error, R fallback, F&& body) {
  try {
    // Thrown inside the try so that a null handle takes the same path as an engine failure and
    // becomes -1. Body receives a reference, so the check must come before the dereference below.
    if (!engine) throw std::runtime_error("engine is NULL");
    return body(*engine);
  } catch (...) {
    // current_exception refers to the caught exception only while this handler is active, so the
    // code is worked out here. Success writes nothing: a variable still holding -5 from an earlier
    // call reads -5 after a good one unless the caller clears it.
    if (error) *error = OvAudioEngineErrorCode(std::current_exception());
    return fallback;
  }
}

// Adapts a body without a result to guarded, which needs a value to return. The int 0 is a dummy,
// dropped on both paths, so error is the only sign of failure.
template <typename F>
void guardedVoid(OvAudioEngineRef engine, int* error, F&& body) {
  guarded<int>(engine, error, 0, [&](OvAudioEngine& e) {
    body(e);
    return 0;
  });
}

}  // namespace

// Has no error parameter, so a failed allocation and a throwing constructor look the same to the
// caller: both give null. If the constructor throws, the new expression frees the memory itself. A
// null handle passed on to a guarded wrapper yields -1 there.
OvAudioEngineRef OvAudioEngine_Create() {
  try {
    return new OvAudioEngine();
  } catch (...) {
    return nullptr;
  }
}

// Deleting a null pointer does nothing, so the result of a failed OvAudioEngine_Create may be
// passed in.
void OvAudioEngine_Destroy(OvAudioEngineRef engine) { delete engine; }

// The callback setters forward function and context together in one engine call. Capturing by
// reference is fine in these lambdas because guarded runs them before the wrapper returns and does
// not keep them.
void OvAudioEngine_SetCallbackWillChangePlayMusic(OvAudioEngineRef e, OvWillChangePlayMusicCallback f, void* c, int* error) {
  guardedVoid(e, error, [&](OvAudioEngine& x) { x.setWillChangePlayMusicCallback(f, c); });
}
void OvAudioEngine_SetCallbackDidChangePlayMusic(OvAudioEngineRef e, OvDidChangePlayMusicCallback f, void* c, int* error) {
  guardedVoid(e, error, [&](OvAudioEngine& x) { x.setDidChangePlayMusicCallback(f, c); });
}
void OvAudioEngine_SetCallbackChangePlayState(OvAudioEngineRef e, OvChangePlayStateCallback f, void* c, int* error) {
  guardedVoid(e, error, [&](OvAudioEngine& x) { x.setChangePlayStateCallback(f, c); });
}
void OvAudioEngine_SetCallbackFinishPlaying(OvAudioEngineRef e, OvFinishPlayingCallback f, void* c, int* error) {
  guardedVoid(e, error, [&](OvAudioEngine& x) { x.setFinishPlayingCallback(f, c); });
}
void OvAudioEngine_SetCallbackSeekPosition(OvAudioEngineRef e, OvSeekPositionCallback f, void* c, int* error) {
  guardedVoid(e, error, [&](OvAudioEngine& x) { x.setSeekPositionCallback(f, c); });
}
void OvAudioEngine_SetCallbackAnalyzeData(OvAudioEngineRef e, OvAnalyzeDataCallback f, void* c, int* error) {
  guardedVoid(e, error, [&](OvAudioEngine& x) { x.setAnalyzeDataCallback(f, c); });
}
void OvAudioEngine_SetCallbackAnalyzeDSDData(OvAudioEngineRef e, OvAnalyzeDSDDataCallback f, void* c, int* error) {
  guardedVoid(e, error, [&](OvAudioEngine& x) { x.setAnalyzeDSDDataCallback(f, c); });
}
void OvAudioEngine_SetCallbackChangeOutputSamplingrate(OvAudioEngineRef e, OvChangeOutputSamplingrateCallback f, void* c,
                                                       int* error) {
  guardedVoid(e, error, [&](OvAudioEngine& x) { x.setChangeOutputSamplingrateCallback(f, c); });
}
void OvAudioEngine_SetCallbackChangeOutputMode(OvAudioEngineRef e, OvChangeOutputModeCallback f, void* c, int* error) {
  guardedVoid(e, error, [&](OvAudioEngine& x) { x.setChangeOutputModeCallback(f, c); });
}
void OvAudioEngine_SetCallbackErrorOccer(OvAudioEngineRef e, OvErrorOccerCallback f, void* c, int* error) {
  guardedVoid(e, error, [&](OvAudioEngine& x) { x.setErrorOccerCallback(f, c); });
}
// One context accompanies the three functions, and all four values are handed over in a single
// call, in the order start, stop, block, context.
void OvAudioEngine_SetOfflineRenderCallbacks(OvAudioEngineRef e, OvAudioEngine::OfflineStartCallback start,
                                             OvAudioEngine::OfflineStopCallback stop,
                                             OvAudioEngine::OfflineOutputCallback block, void* context, int* error) {
  guardedVoid(e, error, [&](OvAudioEngine& x) { x.setOfflineRenderCallbacks(start, stop, block, context); });
}

void OvAudioEngine_CloseDataSource(OvAudioEngineRef e, int* error) {
  guardedVoid(e, error, [&](OvAudioEngine& x) { x.closeDataSource(); });
}
void OvAudioEngine_SetSupportedSamplingRates(OvAudioEngineRef e, const OvRateListEntry* entries, uint32_t count,
                                             int* error) {
  guardedVoid(e, error, [&](OvAudioEngine& x) { x.setSupportedSamplingRates(entries, count); });
}
void OvAudioEngine_DeviceChanged(OvAudioEngineRef e, int* error) {
  guardedVoid(e, error, [&](OvAudioEngine& x) { x.deviceChanged(); });
}
// The returned int is 0 whether the call worked or threw, so it carries no status; only error
// does. OvAudioEngine_ResetOverrideSamplingRate behaves the same way.
int OvAudioEngine_SetOverrideSamplingRate(OvAudioEngineRef e, uint32_t rateHz, int* error) {
  return guarded<int>(e, error, 0, [&](OvAudioEngine& x) {
    x.setOverrideSamplingRate(rateHz);
    return 0;
  });
}
int OvAudioEngine_ResetOverrideSamplingRate(OvAudioEngineRef e, int* error) {
  return guarded<int>(e, error, 0, [&](OvAudioEngine& x) {
    x.resetOverrideSamplingRate();
    return 0;
  });
}
void OvAudioEngine_SetDataSource(OvAudioEngineRef e, const platform::Url* url, int* error) {
  guardedVoid(e, error, [&](OvAudioEngine& x) { x.setDataSource(url); });
}
// The guard covers only what is thrown on this thread before setDataSourceAsync returns. Later
// work is outside it and cannot reach error, so that pointer need only stay valid for the call
// itself. Note that context comes before function here, the reverse of the callback setters.
void OvAudioEngine_SetDataSourceAsync(OvAudioEngineRef e, const platform::Url* url, void* context,
                                      OvAudioEngine::AsyncResultFunction function, int* error) {
  guardedVoid(e, error, [&](OvAudioEngine& x) { x.setDataSourceAsync(url, context, function); });
}
void OvAudioEngine_SetNextDataSource(OvAudioEngineRef e, const platform::Url* url, int* error) {
  guardedVoid(e, error, [&](OvAudioEngine& x) { x.setNextDataSource(url); });
}
// The empty braces make a default-constructed Url the fallback, so a failed call still returns a
// valid object.
platform::Url OvAudioEngine_GetDataSource(OvAudioEngineRef e, int* error) {
  return guarded<platform::Url>(e, error, {}, [&](OvAudioEngine& x) { return x.dataSource(); });
}
platform::Url OvAudioEngine_GetNextDataSource(OvAudioEngineRef e, int* error) {
  return guarded<platform::Url>(e, error, {}, [&](OvAudioEngine& x) { return x.nextDataSource(); });
}
// A failure also reads as false, so a loop that waits for loading to end will stop on a null
// handle rather than spin; check error to tell the two apart.
bool OvAudioEngine_IsAsyncLoading(OvAudioEngineRef e, int* error) {
  return guarded<bool>(e, error, false, [&](OvAudioEngine& x) { return x.isAsyncLoading(); });
}
void OvAudioEngine_SetStreamingActive(OvAudioEngineRef e, int* error) {
  guardedVoid(e, error, [&](OvAudioEngine& x) { x.setStreamingActive(); });
}
void OvAudioEngine_SetupStreaming(OvAudioEngineRef e, const char* clientId, const char* token, int* error) {
  guardedVoid(e, error, [&](OvAudioEngine& x) { x.setupStreaming(clientId, token); });
}
// The flag given to play is fixed to true here, as it is for stop and seek, and as both flags are
// for pause. Callers of this interface cannot choose another value.
void OvAudioEngine_Play(OvAudioEngineRef e, int* error) {
  guardedVoid(e, error, [&](OvAudioEngine& x) { x.play(true); });
}
void OvAudioEngine_Stop(OvAudioEngineRef e, int* error) {
  guardedVoid(e, error, [&](OvAudioEngine& x) { x.stop(true); });
}
void OvAudioEngine_Pause(OvAudioEngineRef e, int* error) {
  guardedVoid(e, error, [&](OvAudioEngine& x) { x.pause(true, true); });
}
bool OvAudioEngine_IsPlaying(OvAudioEngineRef e, int* error) {
  return guarded<bool>(e, error, false, [&](OvAudioEngine& x) { return x.isPlaying(); });
}
void OvAudioEngine_SeekTo(OvAudioEngineRef e, uint32_t ms, int* error) {
  guardedVoid(e, error, [&](OvAudioEngine& x) { x.seek(ms, true); });
}
// As with asynchronous loading, error reports only a failure to launch the seek, thrown before
// seekToAsync returns.
void OvAudioEngine_SeekToAsync(OvAudioEngineRef e, uint32_t ms, void* context,
                               OvAudioEngine::SeekCompletionFunction function, int* error) {
  guardedVoid(e, error, [&](OvAudioEngine& x) { x.seekToAsync(ms, context, function); });
}
bool OvAudioEngine_IsSeeking(OvAudioEngineRef e, int* error) {
  return guarded<bool>(e, error, false, [&](OvAudioEngine& x) { return x.isSeeking(); });
}
uint32_t OvAudioEngine_GetSeekPosition(OvAudioEngineRef e, int* error) {
  return guarded<uint32_t>(e, error, 0, [&](OvAudioEngine& x) { return x.getSeekPosition(); });
}
uint32_t OvAudioEngine_GetDuration(OvAudioEngineRef e, int* error) {
  return guarded<uint32_t>(e, error, 0, [&](OvAudioEngine& x) { return x.getDuration(); });
}
// Rewind and forward share one step state in the engine: 1 for rewind, 2 for forward, 0 for
// neither. Starting one therefore sets the value that the other would use.
void OvAudioEngine_StartRewind(OvAudioEngineRef e, int* error) {
  guardedVoid(e, error, [&](OvAudioEngine& x) { x.setStepState(1); });
}
// Sets the shared state to 0 without looking at its current value, exactly as
// OvAudioEngine_StopForward does. After StartForward has set 2, this call asks for 0 just the
// same.
void OvAudioEngine_StopRewind(OvAudioEngineRef e, int* error) {
  guardedVoid(e, error, [&](OvAudioEngine& x) { x.setStepState(0); });
}
void OvAudioEngine_StartForward(OvAudioEngineRef e, int* error) {
  guardedVoid(e, error, [&](OvAudioEngine& x) { x.setStepState(2); });
}
void OvAudioEngine_StopForward(OvAudioEngineRef e, int* error) {
  guardedVoid(e, error, [&](OvAudioEngine& x) { x.setStepState(0); });
}
void OvAudioEngine_SetLooping(OvAudioEngineRef e, bool looping, int* error) {
  guardedVoid(e, error, [&](OvAudioEngine& x) { x.setLooping(looping); });
}
bool OvAudioEngine_GetLooping(OvAudioEngineRef e, int* error) {
  return guarded<bool>(e, error, false, [&](OvAudioEngine& x) { return x.getLooping(); });
}
// On failure the caller gets a format built from empty braces, not the last one that was read.
tagOvAudioFormat OvAudioEngine_GetInputFormat(OvAudioEngineRef e, int* error) {
  return guarded<tagOvAudioFormat>(e, error, {}, [&](OvAudioEngine& x) { return x.getInputFormat(); });
}
uint32_t OvAudioEngine_GetInputSamplingRatePCM(OvAudioEngineRef e, int* error) {
  return guarded<uint32_t>(e, error, 0, [&](OvAudioEngine& x) { return x.getInputSamplingRatePCM(); });
}
// The fallback is the unknown type, which keeps a failed query from naming a concrete file format.
OvAudioFormatType OvAudioEngine_GetAudioFileFormatType(OvAudioEngineRef e, int* error) {
  return guarded<OvAudioFormatType>(e, error, OvAudioFormatTypeUnknown,
                                    [&](OvAudioEngine& x) { return x.getAudioFileFormatType(); });
}
int OvAudioEngine_GetConverterKind(OvAudioEngineRef e, int* error) {
  return guarded<int>(e, error, 0, [&](OvAudioEngine& x) { return x.getConverterKind(); });
}
bool OvAudioEngine_IsDirectOutput(OvAudioEngineRef e, int* error) {
  return guarded<bool>(e, error, false, [&](OvAudioEngine& x) { return x.isDirectOutput(); });
}
// The second argument is fixed to false, so this interface offers no way to pass true to
// setMixerMode.
void OvAudioEngine_SetMixerMode(OvAudioEngineRef e, OvAudioMixerMode mode, int* error) {
  guardedVoid(e, error, [&](OvAudioEngine& x) { x.setMixerMode(mode, false); });
}
// The mode getters fall back to an ordinary enum value, here multichannel, so the result alone
// cannot reveal a failure. The DSD, quality and up-sampling getters below work alike.
OvAudioMixerMode OvAudioEngine_GetMixerMode(OvAudioEngineRef e, int* error) {
  return guarded<OvAudioMixerMode>(e, error, OvAudioMixerModeMultichannel, [&](OvAudioEngine& x) { return x.mixerMode(); });
}
void OvAudioEngine_SetDSDMode(OvAudioEngineRef e, OvDSDMode mode, int* error) {
  guardedVoid(e, error, [&](OvAudioEngine& x) { x.setDSDMode(mode); });
}
OvDSDMode OvAudioEngine_GetDSDMode(OvAudioEngineRef e, int* error) {
  return guarded<OvDSDMode>(e, error, OvDSDModePCM, [&](OvAudioEngine& x) { return x.dsdMode(); });
}
void OvAudioEngine_SetDSDQualityMode(OvAudioEngineRef e, OvDSDQualityMode mode, int* error) {
  guardedVoid(e, error, [&](OvAudioEngine& x) { x.setDSDQualityMode(mode); });
}
OvDSDQualityMode OvAudioEngine_GetDSDQualityMode(OvAudioEngineRef e, int* error) {
  return guarded<OvDSDQualityMode>(e, error, OvDSDQualityModeNormal, [&](OvAudioEngine& x) { return x.dsdQualityMode(); });
}
void OvAudioEngine_SetUpSamplingMode(OvAudioEngineRef e, OvUpSamplingMode mode, bool appleMusicCurrent, int* error) {
  guardedVoid(e, error, [&](OvAudioEngine& x) { x.setUpSamplingMode(mode, appleMusicCurrent); });
}
OvUpSamplingMode OvAudioEngine_GetUpSamplingMode(OvAudioEngineRef e, int* error) {
  return guarded<OvUpSamplingMode>(e, error, OvUpSamplingModeSourceRate, [&](OvAudioEngine& x) { return x.upSamplingMode(); });
}
void OvAudioEngine_SetMaxSamplingRate(OvAudioEngineRef e, uint32_t rateHz, bool appleMusicCurrent, int* error) {
  guardedVoid(e, error, [&](OvAudioEngine& x) { x.setMaxSamplingRate(rateHz, appleMusicCurrent); });
}
uint32_t OvAudioEngine_GetMaxSamplingRate(OvAudioEngineRef e, int* error) {
  return guarded<uint32_t>(e, error, 0, [&](OvAudioEngine& x) { return x.maxSamplingRate(); });
}
// The volume is forwarded as given; no range check or clamping takes place in this layer.
void OvAudioEngine_SetMasterVolume(OvAudioEngineRef e, float volume, int* error) {
  guardedVoid(e, error, [&](OvAudioEngine& x) { x.setMasterVolume(volume); });
}
float OvAudioEngine_GetMasterVolume(OvAudioEngineRef e, int* error) {
  return guarded<float>(e, error, 0.0f, [&](OvAudioEngine& x) { return x.masterVolume(); });
}
void OvAudioEngine_SetFade(OvAudioEngineRef e, bool fade, int* error) {
  guardedVoid(e, error, [&](OvAudioEngine& x) { x.setFade(fade); });
}
bool OvAudioEngine_GetFade(OvAudioEngineRef e, int* error) {
  return guarded<bool>(e, error, false, [&](OvAudioEngine& x) { return x.fade(); });
}
void OvAudioEngine_SetAnalyze(OvAudioEngineRef e, bool analyze, int* error) {
  guardedVoid(e, error, [&](OvAudioEngine& x) { x.setAnalyze(analyze); });
}
bool OvAudioEngine_GetAnalyze(OvAudioEngineRef e, int* error) {
  return guarded<bool>(e, error, false, [&](OvAudioEngine& x) { return x.analyze(); });
}
void OvAudioEngine_SetEqualizer(OvAudioEngineRef e, const OvEqualizer* equalizer, int* error) {
  guardedVoid(e, error, [&](OvAudioEngine& x) {
    // Checked inside the lambda so that the throw is caught and becomes -3, and before the
    // dereference on the next line. The handle is tested first, so a null engine together with a
    // null equalizer reports -1, not -3.
    if (!equalizer) throw std::invalid_argument("setEqualizer: equalizer is NULL\n");
    x.setEqualizer(*equalizer);
  });
}
void OvAudioEngine_SetEqualizerEnabled(OvAudioEngineRef e, bool enabled, int* error) {
  guardedVoid(e, error, [&](OvAudioEngine& x) { x.setEqualizerEnabled(enabled); });
}
bool OvAudioEngine_IsEqualizerEnabled(OvAudioEngineRef e, int* error) {
  return guarded<bool>(e, error, false, [&](OvAudioEngine& x) { return x.isEqualizerEnabled(); });
}
void OvAudioEngine_SetSurroundParams(OvAudioEngineRef e, const OvSurroundParams* params, int* error) {
  guardedVoid(e, error, [&](OvAudioEngine& x) {
    // Same rule as for the equalizer: null params gives -3 and leaves the engine uncalled.
    if (!params) throw std::invalid_argument("setSurroundParams: params is NULL\n");
    x.setSurroundParams(*params);
  });
}
// The result travels through params instead of the return value. With a null handle the lambda
// never runs, so the caller's structure keeps its former contents.
void OvAudioEngine_GetSurroundParams(OvAudioEngineRef e, OvSurroundParams* params, int* error) {
  guardedVoid(e, error, [&](OvAudioEngine& x) { x.getSurroundParams(params); });
}
void OvAudioEngine_SetOfflineRenderEnabled(OvAudioEngineRef e, bool enabled, int* error) {
  guardedVoid(e, error, [&](OvAudioEngine& x) { x.setOfflineRenderEnabled(enabled); });
}
bool OvAudioEngine_IsOfflineRenderEnabled(OvAudioEngineRef e, int* error) {
  return guarded<bool>(e, error, false, [&](OvAudioEngine& x) { return x.isOfflineRenderEnabled(); });
}
void OvAudioEngine_SetOfflineRenderPacing(OvAudioEngineRef e, bool paced, int* error) {
  guardedVoid(e, error, [&](OvAudioEngine& x) { x.setOfflineRenderPacing(paced); });
}
void OvAudioEngine_SetSilentMode(OvAudioEngineRef e, bool silent, int* error) {
  guardedVoid(e, error, [&](OvAudioEngine& x) { x.setSilentMode(silent); });
}
bool OvAudioEngine_IsSilentMode(OvAudioEngineRef e, int* error) {
  return guarded<bool>(e, error, false, [&](OvAudioEngine& x) { return x.isSilentMode(); });
}
// A null path is replaced by an empty one, so writeToFile never receives null from here. The
// engine's own int is passed back unchanged, while 0 is the fallback after an exception, which
// means error must be read before 0 is interpreted.
int OvAudioEngine_WriteToFile(OvAudioEngineRef e, const char* path, int* error) {
  return guarded<int>(e, error, 0, [&](OvAudioEngine& x) { return x.writeToFile(path ? path : ""); });
}

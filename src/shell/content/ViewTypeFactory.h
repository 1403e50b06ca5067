// The content screen of each screen type, made in one place: the table in ViewTypeFactory.cpp
// names each type's content class and how it is made. A type whose screen is not built yet
// gets a labelled placeholder; each later screen replaces its row's maker.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

#include "shell/vocabulary/ViewType.h"

namespace shell {

class ContentScreen;

// How the container makes a type's content.
enum class ContentCreation {
  None,          // no content: the container stays empty
  Init,          // plain creation
  InitTabTypes,  // then setTabTypes with the container's tab types (the Others screen)
  InitTabType,   // then setTabType with the stored "SelectedTabType" (the library screen)
  InitSetting,   // created with a setting type (the quick-setting choice lists)
};

struct ContentScreenSpec {
  const char* className;  // nullptr for ContentCreation::None
  ContentCreation creation;
  int64_t settingType;    // for InitSetting, else -1
};

// The row of a screen type; ContentCreation::None outside 0-94.
ContentScreenSpec contentScreenSpec(int64_t viewType);

// Makes the content screen of a type (nullptr for the "none" rows and values outside 0-94),
// the tab types going to the Others screen.
ContentScreen* createContentScreen(int64_t viewType, const std::vector<int64_t>& tabTypes = {});

// Makes a type's content with `maker` instead of its row's (a test's own screen); an empty
// maker restores the row.
void overrideContentScreenMaker(int64_t viewType, std::function<ContentScreen*()> maker);

// A test's or a registered maker's screen for the type, whatever its row says (the frame asks
// this for screens it shows outside a container, such as now-playing); nullptr when none.
ContentScreen* createRegisteredContentScreen(int64_t viewType);

// The maker of a screen built above the shell (src/screens registers its screens at start-up);
// a test's override still wins. An empty maker unregisters.
void registerContentScreenMaker(int64_t viewType, std::function<ContentScreen*()> maker);

}  // namespace shell

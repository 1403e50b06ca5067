// Registers the storage screens for their screen types with the shell's screen factory.
#pragma once

namespace storageui {

void registerStorageScreens();

}  // namespace storageui

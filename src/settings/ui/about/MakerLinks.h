// The maker's web site and contact page the settings' about rows open. Their addresses are this
// computer's settings (links.json in the configuration folder, or the environment), not texts
// of the string tables: without one, the row that would open it is not shown.
#pragma once

#include <QString>

namespace settingsui {

// The address when it is set; empty otherwise.
QString makerWebsiteUrl();
QString makerContactUrl();

}  // namespace settingsui

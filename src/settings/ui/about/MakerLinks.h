// The maker's web site, contact page and product pages the settings' about rows and screens open.
// Their addresses are this computer's settings (links.json in the configuration folder, or the
// environment), not texts of the string tables, which carry no address this program could open:
// without one, what would open it is not shown, as a row or link that opened nothing would fail
// without a word.
#pragma once

#include <QString>

namespace settingsui {

// The address when it is set; empty otherwise.
QString makerWebsiteUrl();
QString makerContactUrl();
// Product n (1, 2, ...) of the about screen.
QString makerProductUrl(int n);

}  // namespace settingsui

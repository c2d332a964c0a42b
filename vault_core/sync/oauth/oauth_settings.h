// Where each cloud drive signs in and serves files, and the application's
// client id there. All are settings of this machine (the environment); no
// client secret exists: the exchange is protected by PKCE alone.
#pragma once

#include <string>

namespace pelmora::core::sync::oauth {

struct ProviderSettings {
    std::string provider; // "dropbox" or "onedrive"
    std::string clientId; // empty: sign-in is not set up
    std::string authorizeUrl;
    std::string tokenUrl;
    std::string apiUrl;     // ends with '/'
    std::string contentUrl; // ends with '/'; Dropbox's upload and download host
    std::string scope;      // empty: none sent
    // Empty: a loopback listener on 127.0.0.1 and a port the system picks
    // receives the redirect; "http://127.0.0.1:<port>/<path>": a listener on
    // that port and path (for a service that wants the exact address
    // registered). Else the registered redirect (such as
    // "pelmora://oauth/dropbox") that reaches the application as a deep link,
    // whose code the application submits.
    std::string redirectUri;
};

// PELMORA_DROPBOX_* or PELMORA_ONEDRIVE_*: CLIENT_ID, AUTHORIZE_URL,
// TOKEN_URL, API_URL, CONTENT_URL, SCOPE, REDIRECT_URI; the public endpoints
// of each service where unset. invalidInput for any other provider.
ProviderSettings settingsFromEnvironment(const std::string& provider);

// The setting that holds the client id, named in the error when it is unset.
std::string clientIdSetting(const std::string& provider);

} // namespace pelmora::core::sync::oauth

/*
 * Builds a provider's sign-in settings from environment variables, with the public endpoints as
 * defaults. The provider name selects a variable prefix, and each setting is that prefix plus a
 * fixed suffix. Nothing is cached: each call reads the environment again.
 */
#include "vault_core/sync/oauth/oauth_settings.h"

#include "vault_core/core_error.h"

#include <cstdlib>

namespace pelmora::core::sync::oauth {

namespace {

// The gate for provider names: both public functions pass through here, so an unknown name throws
// before any variable is read.
std::string prefixOf(const std::string& provider)
{
    if (provider == "dropbox")
        return "PELMORA_DROPBOX_";
    if (provider == "onedrive")
        return "PELMORA_ONEDRIVE_";
    throw CoreError::invalidInput<R::settingProvider>();
}

// A variable set to the empty string counts as unset, so it cannot blank out a default.
std::string setting(const std::string& prefix, const char* name, const char* fallback)
{
    if (const char* v = std::getenv((prefix + name).c_str()); v && *v)
        return v;
    return fallback;
}

std::string folderUrl(std::string url)
{
    if (!url.empty() && url.back() != '/')
        url.push_back('/');
    return url;
}

} // namespace

std::string clientIdSetting(const std::string& provider) { return prefixOf(provider) + "CLIENT_ID"; }

ProviderSettings settingsFromEnvironment(const std::string& provider)
{
    const std::string p = prefixOf(provider);
    ProviderSettings s;
    s.provider = provider;
    s.clientId = setting(p, "CLIENT_ID", "");
    s.redirectUri = setting(p, "REDIRECT_URI", "");
    if (provider == "dropbox") {
        s.authorizeUrl = setting(p, "AUTHORIZE_URL", "https://www.dropbox.com/oauth2/authorize");
        s.tokenUrl = setting(p, "TOKEN_URL", "https://api.dropboxapi.com/oauth2/token");
        s.apiUrl = folderUrl(setting(p, "API_URL", "https://api.dropboxapi.com/2/"));
        s.contentUrl = folderUrl(setting(p, "CONTENT_URL", "https://content.dropboxapi.com/2/"));
        s.scope = setting(p, "SCOPE", "");
    } else {
        // Only "onedrive" gets here, as prefixOf has refused other names.
        s.authorizeUrl = setting(p, "AUTHORIZE_URL", "https://login.microsoftonline.com/common/oauth2/v2.0/authorize");
        s.tokenUrl = setting(p, "TOKEN_URL", "https://login.microsoftonline.com/common/oauth2/v2.0/token");
        s.apiUrl = folderUrl(setting(p, "API_URL", "https://graph.microsoft.com/v1.0/"));
        s.contentUrl = s.apiUrl;
        // The application's own folder only: the rest of the drive stays private.
        s.scope = setting(p, "SCOPE", "Files.ReadWrite.AppFolder");
    }
    return s;
}

} // namespace pelmora::core::sync::oauth

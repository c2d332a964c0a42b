#include "vault_core/tools/ops/scan_items.h"

#include <sodium.h>

namespace pelmora::core::tools {
namespace {

bool blank(const std::optional<std::string>& s) {
    if (!s) return true;
    return s->find_first_not_of(" \t\r\n") == std::string::npos;
}

}  // namespace

ScanItem scanItemFrom(const wire::ItemDetail& detail) {
    using Body = wire::ItemBodyDto;
    const auto& summary = detail.summary;
    ScanItem item;
    item.id = summary.id;
    item.kind = summary.kind;
    item.title = summary.title;
    item.trashed = summary.deletedAt.has_value();
    item.watchtowerIgnored = summary.watchtowerIgnored;
    item.twoFactorAvailable = summary.twoFactorAvailable;
    item.passwordChangedAtMs = summary.updatedAt > 0 ? std::optional(summary.updatedAt) : std::nullopt;

    const auto& body = detail.body;
    if (const auto* login = body.as<Body::Login>()) {
        item.password = login->password;
        item.hasTotp = !blank(login->totp);
        for (const auto& url : login->urls) item.urls.push_back(url.url);
    } else if (const auto* p = body.as<Body::Password>()) {
        item.password = p->password;
    } else if (const auto* wifi = body.as<Body::Wifi>()) {
        item.password = wifi->password;
    } else if (const auto* db = body.as<Body::Database>()) {
        item.password = db->password;
    } else if (const auto* server = body.as<Body::Server>()) {
        item.password = server->password;
    } else if (const auto* email = body.as<Body::EmailAccount>()) {
        item.password = email->password;
    } else if (const auto* bank = body.as<Body::BankAccount>()) {
        item.password = bank->onlinePassword;
    } else if (const auto* card = body.as<Body::CreditCard>()) {
        item.expiresAtMs = cardExpiryMs(card->expiryMonth, card->expiryYear);
    } else if (const auto* passport = body.as<Body::Passport>()) {
        if (passport->expiresAt) item.expiresAtMs = dateTextExpiryMs(*passport->expiresAt);
    } else if (const auto* licence = body.as<Body::DriverLicense>()) {
        if (licence->expiresAt) item.expiresAtMs = dateTextExpiryMs(*licence->expiresAt);
    } else if (const auto* membership = body.as<Body::Membership>()) {
        if (membership->expiresAt) item.expiresAtMs = dateTextExpiryMs(*membership->expiresAt);
    }
    return item;
}

void wipeScanItem(ScanItem& item) {
    if (!item.password) return;
    // The whole buffer: a short password sits in the string itself.
    item.password->resize(item.password->capacity());
    sodium_memzero(item.password->data(), item.password->size());
    item.password->clear();
}

}  // namespace pelmora::core::tools

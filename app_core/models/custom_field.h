#pragma once

#include <QString>
#include <QStringView>

namespace pelmora {

// How a custom field is shown and edited; in this order.
enum class CustomFieldType {
    text,
    password,
    email,
    url,
    phone,
    date,
    otp,
    file,
    concealed,
    multiline,
};

// The bridge name of a type ("text", "password", ...).
QString customFieldTypeName(CustomFieldType type);
// Reads a bridge name; anything outside the ten (case-sensitive) is text.
CustomFieldType customFieldTypeFromName(QStringView name);

// One user-defined field of an item.
struct CustomField {
    QString label;
    CustomFieldType type = CustomFieldType::text;
    QString value;
    qint64 position = 0;  // values below 1 are renumbered when the item is written

    friend bool operator==(const CustomField&, const CustomField&) = default;
};

size_t qHash(const CustomField& field, size_t seed = 0) noexcept;

} // namespace pelmora

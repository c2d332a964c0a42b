/*
 * Maps custom field types to bridge names and back through one table, and hashes a field over the
 * same four members its equality compares.
 */
#include "app_core/models/custom_field.h"

#include <QHashFunctions>

#include <array>

namespace pelmora {

namespace {
// The order must match the enum, because an entry's index is cast to the type: "otp" at index 6 is
// CustomFieldType::otp.
constexpr std::array<const char*, 10> kTypeNames{"text", "password", "email", "url",       "phone",
                                                 "date", "otp",      "file",  "concealed", "multiline"};
}

QString customFieldTypeName(CustomFieldType type)
{
    return QString::fromLatin1(kTypeNames[size_t(type)]);
}

CustomFieldType customFieldTypeFromName(QStringView name)
{
    for (size_t i = 0; i < kTypeNames.size(); ++i) {
        if (name == QLatin1StringView(kTypeNames[i]))
            return static_cast<CustomFieldType>(i);
    }
    return CustomFieldType::text;
}

size_t qHash(const CustomField& field, size_t seed) noexcept
{
    return qHashMulti(seed, field.label, static_cast<int>(field.type), field.value, field.position);
}

} // namespace pelmora

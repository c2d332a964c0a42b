/*
 * Holds the rules behind the generator's controls: it switches character classes, turns the
 * settings into a request for the generator service, and rounds or limits numbers. The functions
 * keep no state beyond the settings object passed to them.
 */
#include "vault_ui/generator/generator_settings.h"

#include <algorithm>
#include <cmath>

namespace pelmora::ui {

bool GeneratorSettings::classOn(CharClass c) const
{
    switch (c) {
    case CharClass::symbols:
        return symbols;
    case CharClass::digits:
        return digits;
    case CharClass::uppercase:
        return uppercase;
    case CharClass::lowercase:
        return lowercase;
    }
    return false;
}

void GeneratorSettings::setClass(CharClass c, bool on)
{
    switch (c) {
    case CharClass::symbols:
        symbols = on;
        break;
    case CharClass::digits:
        digits = on;
        break;
    case CharClass::uppercase:
        uppercase = on;
        break;
    case CharClass::lowercase:
        lowercase = on;
        break;
    }
}

int GeneratorSettings::classesOn() const
{
    return int(symbols) + int(digits) + int(uppercase) + int(lowercase);
}

GeneratorRequest generatorRequestFor(const GeneratorSettings& s)
{
    switch (s.mode) {
    case GeneratorMode::passphrase:
        // The values go in by position, so their order must match that of PassphraseGenOptions.
        return PassphraseGenOptions{s.wordCount, s.separator, s.capitalize, s.includeNumber};
    case GeneratorMode::pin: {
        PasswordGenOptions o;
        o.length = s.pinLength;
        o.digits = true;
        // A PIN is digits alone, whatever classes the settings have on; those choices stay
        // untouched for the random mode.
        o.lowercase = o.uppercase = o.symbols = o.avoidAmbiguous = false;
        return o;
    }
    case GeneratorMode::random:
        break;
    }
    // Only the random mode gets here, as the other two return inside the switch.
    PasswordGenOptions o;
    o.length = s.length;
    o.lowercase = s.lowercase;
    o.uppercase = s.uppercase;
    o.digits = s.digits;
    o.symbols = s.symbols;
    o.avoidAmbiguous = s.avoidAmbiguous;
    // Sent exactly as typed: a space can be one of the characters.
    if (s.useCustomCharset && !s.customCharset.trimmed().isEmpty())
        o.customCharset = s.customCharset;
    return o;
}

bool toggleCharClass(GeneratorSettings& s, CharClass c, bool on)
{
    if (s.classOn(c) == on)
        return false;
    // With only digits on, classesOn() is 1 and switching digits off is refused; with digits and
    // symbols on it is 2 and goes through.
    if (!on && s.classesOn() == 1)
        return false;
    s.setClass(c, on);
    return true;
}

bool customCharsetUsable(const QString& text)
{
    return text.trimmed().size() >= 2;
}

int roundSliderValue(double value)
{
    // Halves round away from zero, so 8.5 becomes 9 and 8.4 becomes 8.
    return int(std::lround(value));
}

int clampScore(int score)
{
    return std::clamp(score, 0, 4);
}

} // namespace pelmora::ui

#pragma once

#include "app_core/services/generator/password_generator_service.h"

#include <QString>

#include <array>
#include <variant>

namespace pelmora::ui {

// The kinds of secret the generator makes, in menu order.
enum class GeneratorMode { random, passphrase, pin };

inline constexpr std::array<GeneratorMode, 3> kGeneratorModes{GeneratorMode::random, GeneratorMode::passphrase,
                                                              GeneratorMode::pin};

enum class CharClass { symbols, digits, uppercase, lowercase };

// What a fresh panel starts from; nothing is kept between panels.
struct GeneratorSettings {
    GeneratorMode mode = GeneratorMode::random;
    int length = 20;
    bool symbols = true;
    bool digits = true;
    bool uppercase = true;
    bool lowercase = true;
    bool avoidAmbiguous = false;
    QString customCharset;
    bool useCustomCharset = false;
    int wordCount = 5;
    QString separator = QStringLiteral(".");
    bool capitalize = false;
    bool includeNumber = true;
    int pinLength = 6;

    bool classOn(CharClass c) const;
    void setClass(CharClass c, bool on);
    int classesOn() const;
};

// The request of the current mode: the options of generate (random, PIN) or
// of generatePassphrase.
using GeneratorRequest = std::variant<PasswordGenOptions, PassphraseGenOptions>;
GeneratorRequest generatorRequestFor(const GeneratorSettings& settings);

// Switches a character class; switching off the only class left is refused.
// True when the settings changed.
bool toggleCharClass(GeneratorSettings& settings, CharClass c, bool on);

// A custom set long enough to generate from: 2 characters after trimming.
bool customCharsetUsable(const QString& text);

// The slider's integer for a dragged value.
int roundSliderValue(double value);

// Service scores kept to 0..4.
int clampScore(int score);

// Slider ranges.
struct SliderRange {
    int min;
    int max;
    int divisions;
};
inline constexpr SliderRange kLengthRange{8, 64, 56};
inline constexpr SliderRange kWordRange{3, 8, 5};
inline constexpr SliderRange kPinRange{4, 10, 6};

// The separator chips: value and face ("none" is localised by the chip).
struct SeparatorChip {
    const char* value;
    const char* face;
};
inline constexpr std::array<SeparatorChip, 5> kSeparatorChips{{
    {".", "\u00b7"},
    {"-", "-"},
    {"_", "_"},
    {" ", "\u2423"},
    {"", nullptr},
}};

} // namespace pelmora::ui

#pragma once

#include <QString>

#include <functional>

namespace pelmora::log {

inline constexpr const char* kMainPrefix = "[Pelmora] ";
inline constexpr const char* kQaPrefix = "[Pelmora][qa] ";

// One per UI instance. Every event is one line on the debug console with the
// instance's prefix; line breaks inside a message are flattened so a multi-line
// error cannot forge further log lines.
class Logger {
public:
    using Sink = std::function<void(const QString& line)>;

    explicit Logger(QString prefix = QString::fromLatin1(kMainPrefix), Sink sink = {});

    void operator()(const QString& message) const { write(message); }
    void write(const QString& message) const;

    const QString& prefix() const { return prefix_; }

private:
    QString prefix_;
    Sink sink_;
};

} // namespace pelmora::log

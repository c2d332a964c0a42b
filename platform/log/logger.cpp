/*
 * Builds one flat line from prefix and message and hands it to the sink, or to qDebug() when there
 * is none.
 */
#include "platform/log/logger.h"

#include <QDebug>

namespace pelmora::log {

Logger::Logger(QString prefix, Sink sink) : prefix_(std::move(prefix)), sink_(std::move(sink)) {}

void Logger::write(const QString& message) const
{
    QString line = prefix_;
    // Each character yields exactly one, so CRLF becomes two spaces.
    line.reserve(prefix_.size() + message.size());
    for (QChar c : message) {
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r'))
            line.append(QLatin1Char(' '));
        else
            line.append(c);
    }
    if (sink_)
        sink_(line);
    else
        qDebug().noquote() << line;
}

} // namespace pelmora::log

#pragma once
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QString>

// What ffprobe reads of a converted file: the container's duration and that
// of its audio and its video stream; -1 for what it cannot read.
struct WmvProbe
{
    double duration = -1;
    double audioDuration = -1;
    double videoDuration = -1;
    QString text; // ffprobe's own output, for the failure messages

    static bool Available() { return !QStandardPaths::findExecutable(QStringLiteral("ffprobe")).isEmpty(); }

    static WmvProbe Of(const QString& path)
    {
        QProcess probe;
        probe.start(QStringLiteral("ffprobe"),
                    {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                     QStringLiteral("format=duration:stream=codec_type,duration"), QStringLiteral("-of"),
                     QStringLiteral("json"), path});
        probe.waitForFinished(60000);
        WmvProbe result;
        const QByteArray output = probe.readAllStandardOutput();
        result.text = QString::fromUtf8(output + probe.readAllStandardError());
        const QJsonObject root = QJsonDocument::fromJson(output).object();
        const auto seconds = [](const QJsonObject& object) {
            bool ok = false;
            const double value = object.value(QStringLiteral("duration")).toString().toDouble(&ok);
            return ok ? value : -1;
        };
        result.duration = seconds(root.value(QStringLiteral("format")).toObject());
        for (const QJsonValue& stream : root.value(QStringLiteral("streams")).toArray()) {
            const QString type = stream.toObject().value(QStringLiteral("codec_type")).toString();
            if (type == QLatin1String("audio"))
                result.audioDuration = seconds(stream.toObject());
            else if (type == QLatin1String("video"))
                result.videoDuration = seconds(stream.toObject());
        }
        return result;
    }
};

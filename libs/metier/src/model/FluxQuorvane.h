#pragma once

#include "outils/CodeErreur.h"

#include <QDataStream>
#include <QString>
#include <QStringList>

#include <new>

class QIODevice;

// Rules shared by every stream form of the mail item model: the stream format
// (Qt 4.6 layouts, big-endian), the end-of-read check and the out-of-memory
// report of the writers. The same bytes are the users' local files and the
// operator's payloads, so nothing here may change what goes on the wire.
class FluxQuorvane
{
public:
    // QDataStream::Qt_4_6 (also the value of Qt_4_7 to Qt_4_9).
    static constexpr int VERSION = 12;

    static constexpr int CODE_MEMOIRE_INSUFFISANTE = CodeErreur::MEMOIRE_INSUFFISANTE;
    // The code of every item reader's failure; it has no name of its own.
    static constexpr int CODE_DESERIALISATION = 202;

    static void fixerVersion(QDataStream& flux);

    // After a reader's last field: when the status is not Ok, throws `code`
    // with the title, the device's position and size and the whole device
    // content (the device is left closed).
    static void verifierLecture(QDataStream& flux, const QString& titre,
                                int code = CODE_DESERIALISATION);

    // Runs a writer's body; only std::bad_alloc is turned into code 200,
    // every other exception passes through unchanged.
    template <typename Corps>
    static QDataStream& ecrire(QDataStream& flux, const QString& titre, Corps&& corps)
    {
        try {
            corps();
        } catch (const std::bad_alloc&) {
            signalerMemoireInsuffisante(flux, titre);
        }
        return flux;
    }

    // The report of a writer that ran out of memory. The destination may be a
    // protocol payload already holding a password digest or a token, so the
    // report names the device's position and size only, never its content.
    [[noreturn]] static void signalerMemoireInsuffisante(QDataStream& flux, const QString& titre);

    // Reads a QStringList without reserving room for the announced count: a
    // corrupt count in received data must end as a read error, not as an
    // attempt to allocate gigabytes up front.
    static void lireListeTextes(QDataStream& flux, QStringList& liste);

    // "device: <position> / <size>\n"
    static QString ligneDevice(const QIODevice* device);
};

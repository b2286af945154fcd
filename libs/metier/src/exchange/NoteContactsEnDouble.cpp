/*
 * Keeps a text note in a folder listing contact names, one percent-encoded name per line. noter
 * appends to it, lire reads it and oublier trims it. Each call first checks the path through
 * EmpreinteMagasin, and failures are traced rather than thrown. The Session overloads find the
 * save folder inside ecrireDansSauvegarde and pass it to the folder versions.
 */
#include "exchange/NoteContactsEnDouble.h"

#include "exchange/EmpreinteMagasin.h"
#include "exchange/Session.h"
#include "outils/OutilsFichier.h"
#include "outils/Trace.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUrl>

const QString NoteContactsEnDouble::NOM = QStringLiteral("contacts-en-double.txt");

namespace
{
// Bounded: a few names, and outside input.
constexpr qint64 TAILLE_MAXIMUM = qint64(1) << 20;

// Reads at most 1 MiB (1 << 20 bytes) and keeps only the non-empty lines. Anything past that size
// is silently dropped. The result is false only when the file cannot be opened.
bool lireLignes(const QString& chemin, QList<QByteArray>& lignes)
{
    QFile note;
    if (!ouvrirFichierOrdinaire(note, chemin))
        return false;
    for (const QByteArray& ligne : note.read(TAILLE_MAXIMUM).split('\n'))
        if (!ligne.isEmpty())
            lignes << ligne;
    return true;
}
} // namespace

void NoteContactsEnDouble::noter(const QString& dossier, const QStringList& noms)
{
    if (noms.isEmpty() || dossier.isEmpty())
        return;
    QFile note(dossier + QLatin1Char('/') + NOM);
    const EmpreinteMagasin place = EmpreinteMagasin::relever(note.fileName());
    QByteArray lignes;
    for (const QString& nom : noms)
        lignes += QUrl::toPercentEncoding(nom) + '\n';
    // Writing is refused unless the note is absent or a regular file. The folder is synced only
    // when the note was absent, since only then does a new name appear in it.
    if ((place.nature() != EmpreinteMagasin::Absent && place.nature() != EmpreinteMagasin::Fichier)
        || !note.open(QIODevice::WriteOnly | QIODevice::Append) || note.write(lignes) != lignes.size()
        || !synchroniserFichier(note)
        || (place.nature() == EmpreinteMagasin::Absent && !synchroniserDossier(dossier)))
        Trace::tracer(QStringLiteral("Session - note des contacts en double impossible a ecrire : ") + note.fileName());
}

QStringList NoteContactsEnDouble::lire(const QString& dossier)
{
    const QString chemin = dossier + QLatin1Char('/') + NOM;
    if (dossier.isEmpty() || EmpreinteMagasin::relever(chemin).nature() != EmpreinteMagasin::Fichier)
        return {};
    QList<QByteArray> lignes;
    if (!lireLignes(chemin, lignes)) {
        Trace::tracer(QStringLiteral("Session - note des contacts en double illisible : ") + chemin);
        return {};
    }
    QStringList noms;
    for (const QByteArray& ligne : std::as_const(lignes)) {
        const QString nom = QUrl::fromPercentEncoding(ligne);
        // Duplicates are dropped and the first order is kept: lines a, b, a give [a, b].
        if (!noms.contains(nom))
            noms << nom;
    }
    return noms;
}

void NoteContactsEnDouble::oublier(const QString& dossier, const QStringList& noms)
{
    const QString chemin = dossier + QLatin1Char('/') + NOM;
    if (noms.isEmpty() || dossier.isEmpty() || EmpreinteMagasin::relever(chemin).nature() != EmpreinteMagasin::Fichier)
        return;
    QList<QByteArray> lignes;
    if (!lireLignes(chemin, lignes))
        return;
    QByteArray restantes;
    for (const QByteArray& ligne : std::as_const(lignes))
        if (!noms.contains(QUrl::fromPercentEncoding(ligne)))
            restantes += ligne + '\n';
    // When no line is left, the file is removed and the folder synced, rather than leaving an
    // empty note.
    if (restantes.isEmpty()) {
        if (!QFile::remove(chemin) || !synchroniserDossier(dossier))
            Trace::tracer(QStringLiteral("Session - note des contacts en double non retiree : ") + chemin);
        return;
    }
    // Rewritten whole, or left as it was: a name told twice rather than one
    // never told.
    QSaveFile reste(chemin);
    if (!reste.open(QIODevice::WriteOnly) || reste.write(restantes) != restantes.size() || !reste.flush()
        || !synchroniserFichier(reste) || !reste.commit() || !synchroniserDossier(dossier))
        Trace::tracer(QStringLiteral("Session - note des contacts en double non recrite : ") + chemin);
}

QStringList NoteContactsEnDouble::lire(Session& session)
{
    QStringList noms;
    session.ecrireDansSauvegarde([&session, &noms]() {
        // The folder is resolved inside the call, so it is the session's save location at that
        // moment.
        const QString dossier = QFileInfo(session.getEmplacementSauvegarde()).absoluteFilePath();
        noms = lire(dossier);
        if (!noms.isEmpty())
            Trace::tracer(QStringLiteral("Session - contacts gardes en double, notes dans ") + dossier
                          + QStringLiteral(" : ") + noms.join(QStringLiteral(", ")));
    });
    return noms;
}

void NoteContactsEnDouble::oublier(Session& session, const QStringList& noms)
{
    if (noms.isEmpty())
        return;
    session.ecrireDansSauvegarde([&session, &noms]() {
        oublier(QFileInfo(session.getEmplacementSauvegarde()).absoluteFilePath(), noms);
    });
}

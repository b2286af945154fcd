#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

// The file and network system calls of a child process as strace records
// them, and what a power cut at a given call would leave on the disk: which
// names lead to which bytes, and whether those bytes and each name's folder
// entry were synced. The test starts its child through lanceur() (see
// ProcessusEnfant::lancer), reads the journal back with lire(), and asks
// disqueAvant(i) about the files it cares for.
//
// The disk is replayed from the calls alone, as POSIX promises it and no
// more: a file's bytes are on the disk once an fsync or fdatasync of it
// ended after its last write; a name (made, renamed, linked, removed) once
// an fsync of its folder ended after the change, and the folder's own name
// likewise up to a folder the journal did not make. Files the journal shows
// no write to hold what they held before it began. Qt's save files are
// followed through O_TMPFILE and linkat("/proc/self/fd/N").
class AppelsSysteme
{
public:
    struct Appel
    {
        qint64 fil = 0;          // the thread that made it
        QString nom;             // "openat", "fsync", ...
        QStringList arguments;   // as strace wrote them, decorations included
        QString retour;          // "0", "5</chemin>", "-1 ENOENT (...)"
        bool reussi = false;
        int debut = 0;           // the journal's line where it began
        int fin = 0;             // ... and where it ended
        QString ligne;           // its text, for messages
    };

    // The command that records a program's calls into `journal` (the
    // program and its arguments follow); empty, with the reason, when
    // strace is missing or may not trace here (a container without ptrace).
    static QStringList lanceur(const QString& journal, QString* raison);

    // Reads the journal; `dossierCourant` resolves the relative paths of
    // calls that take no folder descriptor. False, with the reason, when it
    // holds no call.
    bool lire(const QString& journal, const QString& dossierCourant, QString* erreur);
    const QList<Appel>& appels() const { return m_appels; }

    // The first call at or after `depuis` that writes `marque` to a
    // descriptor (the child's own landmark, printed on its output); -1 if none.
    int indiceMarque(const QByteArray& marque, int depuis = 0) const;
    // A write of bytes to a TCP connection.
    static bool versReseau(const Appel& appel);
    // The path a call makes (link, linkat, rename*, mkdir*), removes
    // (unlink*, rmdir, the old name of rename*) or writes bytes to; empty
    // for others.
    QString cheminCree(const Appel& appel) const;
    QString cheminRetire(const Appel& appel) const;
    QString cheminEcrit(const Appel& appel) const;
    // The file or folder a call syncs (fsync, fdatasync); empty for others.
    QString cheminSynchronise(const Appel& appel) const;

    class Disque
    {
    public:
        bool existe(const QString& chemin) const { return m_noms.contains(chemin); }
        // What a power cut would leave under `chemin`: false, with the reason,
        // unless its bytes, its name and the names of the folders up to one
        // older than the journal are on the disk.
        bool durable(const QString& chemin, QString* raison = nullptr) const;
        // Whether a power cut would leave `chemin` gone: the name absent and
        // its removal synced in its folder. False, with the reason, when the
        // name is there or its removal is not on the disk yet.
        bool retraitDurable(const QString& chemin, QString* raison = nullptr) const;
        // The file a name leads to (the same number for two names of one
        // file); -1 when the name is absent.
        int fichier(const QString& chemin) const { return m_noms.value(chemin, -1); }
        // The bytes written to the file at `chemin` in the journal (the
        // first 4096 of each write, as strace shows them).
        QByteArray ecrit(const QString& chemin) const;

    private:
        friend class AppelsSysteme;
        struct Fichier
        {
            bool sale = false;
            QByteArray octets;
        };
        QList<Fichier> m_fichiers;
        QHash<QString, int> m_noms;
        // Unnamed files (O_TMPFILE), by their decoration.
        QHash<QString, int> m_anonymes;
        // Per thread: what each descriptor number last named.
        QHash<qint64, QHash<int, QString>> m_descripteurs;
        // Names changed in each folder since its last sync.
        QHash<QString, QSet<QString>> m_enAttente;
        QSet<QString> m_dossiers;

        int nouveauFichier();
        int fichierDe(const QString& decoration);
        void changerEntree(const QString& chemin);
    };

    // The disk as a cut just before call `indice` began would leave it
    // (every call that ended before that line applied).
    Disque disqueAvant(int indice) const;
    // ... and after the whole journal.
    Disque disqueFinal() const;

private:
    QList<Appel> m_appels;
    QString m_dossierCourant;

    QString resoudre(const QString& dossier, const QString& chemin) const;
    QString cheminArgument(const Appel& appel, int indiceDossier, int indiceChemin) const;
    void appliquer(Disque& disque, const Appel& appel) const;
    Disque rejouer(int jusquALaLigne) const;
};

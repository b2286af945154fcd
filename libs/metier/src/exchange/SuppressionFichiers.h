#pragma once

#include "exchange/EmpreinteMagasin.h"
#include "exchange/RetraitsUtilisateur.h"
#include "outils/DossierEtabli.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// Removes many files of one folder (received letters, a generation's letter
// files) off the interface thread: each unlink may cost milliseconds on a
// disk mounted with `discard`, and ten thousand of them must neither freeze
// the window nor hold a stop.
//
// A pass is written to a journal in the folder first (one file, one write),
// then its files are removed one by one; between two unlinks it asks whether
// a stop came (the calling thread's Interruption token or the process's), so
// a stop cuts it within a second. What a stop leaves stays named in the
// journal: reprendre() removes it at the next start, and enAttente() tells a
// listing which files are already gone for the user.
//
// A file may carry the state the session read it in (EmpreinteMagasin): it
// is then removed only while it still is that file, during the pass as at
// its resumption; another program may have written that name again since.
// A file without one is removed whatever it is, a folder excepted.
//
//     SuppressionFichiers suppression(dossier);
//     for (...) suppression.ajouter(chemin, empreinteLue);
//     // on a worker (PopupEchange::executer, a pickup thread...):
//     const SuppressionFichiers::Bilan bilan = suppression.executer();
//
// An object is filled on one thread and run on one thread at a time; the
// static functions are safe from any thread. Nothing is thrown.
class SuppressionFichiers
{
public:
    struct Bilan
    {
        // What this pass removed, or found already gone.
        QStringList supprimes;
        // What it was to remove and left, for a stop (named in a journal,
        // removed at the next start) or because the file changed meanwhile
        // or could not be removed (no longer in any journal).
        QStringList restants;
        // A stop cut it.
        bool interrompue = false;
        // Those of `restants` still the files the pass meant, which the
        // system refused to remove (a read-only or immutable disk): the
        // user's act not done, for the caller to keep and tell
        // (Session::retenirRetraitsRefuses).
        QList<RetraitsUtilisateur::Refus> refuses;
        // The removals are done, but a folder's sync was refused: the
        // system's words.
        QString nonConfirmee;
    };

    // Called on the running thread every so many files, with the count done
    // and the total: a progress box's step (through a queued signal).
    using Progression = std::function<void(int faits, int total)>;

    // The journal goes in `dossier`, which the files are expected to be in
    // (named in the journal relative to it, so that a move of the folder
    // takes its unfinished passes along).
    explicit SuppressionFichiers(const QString& dossier);

    // The folder the files are in as the program established it (the save
    // folder): while it is gone (its disk unmounted), a file missing with it
    // is not a file removed, and nothing is written there. Every file of the
    // pass is then refused (Bilan::refuses, the folder named in the words),
    // for the caller to keep and try again once it is back.
    void exigerDossier(const DossierEtabli& dossier) { m_etabli = dossier; }

    void ajouter(const QString& chemin, const std::optional<EmpreinteMagasin>& lue = std::nullopt);
    // Room for this many files, before adding them.
    void reserver(int nombre);
    int nombre() const { return int(m_fichiers.size()); }
    bool estVide() const { return m_fichiers.isEmpty(); }

    // Runs the pass on the calling thread. Run twice, the second does nothing.
    // A pass of one file is one unlink: no journal, and no stop to serve.
    Bilan executer(const Progression& progression = {});

    // Ends the passes a stop left in `dossier` (any program's), as executer.
    static Bilan reprendre(const QString& dossier, const Progression& progression = {});
    // The absolute paths that an unfinished pass of `dossier` still has to
    // remove and that still are the files it meant: not to be listed.
    static QSet<QString> enAttente(const QString& dossier);
    // Whether `nom` is a journal's name (a listing of the folder skips it).
    static bool estNomJournal(const QString& nom);

private:
    struct Entree
    {
        QString chemin;
        std::optional<EmpreinteMagasin> lue;
    };

    static QList<Entree> lireJournal(const QString& dossier, const QString& journal);
    static bool estToujoursLeMeme(const Entree& entree);
    // Removes `entrees` with `journal` already on disk (or none); the
    // journal goes once every entry was dealt with.
    static Bilan supprimer(const QList<Entree>& entrees, const QString& journal, const Progression& progression,
                           bool interruptible, DossierEtabli etabli = {});
    // Every entry refused, its folder gone.
    static Bilan refuserTout(const QList<Entree>& entrees, const DossierEtabli& etabli);

    QString m_dossier;
    DossierEtabli m_etabli;
    QList<Entree> m_fichiers;
};

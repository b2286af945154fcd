/*
 * Writes each input as an XML file into a fresh folder of this process, loads it as an XML
 * document, then builds the parameter map from it through the same "xml_entree=" argument a
 * command line gives. When a map comes back, each path under the path keys must resolve inside
 * that folder. The map is then driven through every typed read, parser and builder, ending with an
 * envelope and a response record serialized to XML. A coded exception is caught and deleted as a
 * refused input, while a broken property aborts so the fuzzer keeps the input.
 */
#include "CiblesFuzzAutomatisation.h"

#include "ArgumentLigneCommande.h"
#include "InfosErreur.h"
#include "InfosOperation.h"
#include "ParserConfiguration.h"
#include "ParserMetier.h"
#include "XMLFactory.h"

#include "model/Destinataire.h"
#include "model/Document.h"
#include "model/Enveloppe.h"
#include "model/MetaDonnees.h"
#include "model/Profil.h"
#include "outils/ExceptionsQuorvane.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>

using namespace ClesAutomatisation;

namespace
{
// A property every input must keep: its failure is a fault of the reader.
void exiger(bool condition, const char* propriete)
{
    if (condition)
        return;
    // The property goes to stderr before abort(), so the reason sits in the crash log beside the
    // input that libFuzzer keeps.
    std::fprintf(stderr, "fuzz-automatisation: %s\n", propriete);
    std::abort();
}

// Runs `corps`; a coded exception is a refused input, not a fault.
template <typename Corps>
void sansException(Corps&& corps)
{
    try {
        corps();
    } catch (ExceptionsQuorvane* e) {
        // Coded exceptions are thrown as heap pointers, so the catch owns and frees each one; any
        // other exception type still escapes and is reported as a crash.
        delete e;
    }
}

// A folder of this process's own under the temporary folder, holding the
// input file, removed at the end of the input.
class DossierEntreeFuzz
{
public:
    // The process id in the name keeps parallel fuzzing jobs apart; a leftover from an earlier run
    // with the same id is wiped before the folder is made again.
    DossierEntreeFuzz()
        : m_chemin(QDir::tempPath()
                   + QStringLiteral("/fuzz-automatisation-%1").arg(QCoreApplication::applicationPid()))
    {
        QDir(m_chemin).removeRecursively();
        QDir().mkpath(m_chemin);
    }
    // Removes the input file and anything the parsers wrote beside it, on every return path of the
    // target.
    ~DossierEntreeFuzz() { QDir(m_chemin).removeRecursively(); }

    // Copying is refused because each copy's destructor would remove the same folder.
    DossierEntreeFuzz(const DossierEntreeFuzz&) = delete;
    DossierEntreeFuzz& operator=(const DossierEntreeFuzz&) = delete;

    const QString& chemin() const { return m_chemin; }

private:
    QString m_chemin;
};

// Every path an input file gives stands, resolved, inside the file's folder.
void verifierConfinement(const CarteParametres& carte, const QString& dossier)
{
    // The folder is compared in resolved form. For the folder /tmp/fuzz-automatisation-42,
    // "/tmp/fuzz-automatisation-42/a.pdf" passes, while "/tmp/fuzz-automatisation-42x/a.pdf" fails
    // because of the required '/'. An empty value passes.
    const QString reel = QDir(dossier).canonicalPath();
    for (const QString& cle : CLES_CHEMINS)
        for (const QString& valeur : carte.values(cle))
            exiger(valeur.isEmpty() || valeur == reel || valeur.startsWith(reel + QLatin1Char('/')),
                   "chemin du fichier hors de son dossier");
}

// What a run does with the map: every typed read of every key, every parser
// and builder, and the response records over what they read.
void exercerCarte(const CarteParametres& carte)
{
    QStringList cles = carte.uniqueKeys();
    // Four fixed keys are added to those found in the file, so their reads also run when the file
    // leaves them out.
    cles << ENVELOPPE_NUMERO << PAPIER_DELAI << TRACES_ACTIVER << SESSION_SERVICE;
    for (const QString& cle : std::as_const(cles)) {
        (void)ParserConfiguration::valeurParametre(&carte, cle);
        (void)ParserMetier::valeurParametre(&carte, cle);
        (void)ParserMetier::valeurParametreNormalise(&carte, cle);
        // Each typed read runs once lenient and once strict; only these reads are wrapped, so a
        // throw from any other read is a crash.
        for (const bool strict : {false, true}) {
            sansException([&] { (void)ParserConfiguration::valeurParametreBool(&carte, cle, true, strict); });
            sansException([&] { (void)ParserConfiguration::valeurParametreInt(&carte, cle, -1, strict); });
            sansException([&] {
                (void)ParserMetier::valeurParametreQuint64(&carte, cle, std::numeric_limits<quint64>::max(), strict);
            });
        }
    }

    InfosOperation reponse;
    int service = -1;
    // service stays -1 when parserService throws, so nomService is then called with -1 and the
    // response still gets a service name and a date.
    sansException([&] { service = ParserMetier::parserService(carte); });
    reponse.setServiceEtDate(ParserMetier::nomService(service), QDateTime::currentDateTime());
    sansException([&] { reponse.setNumero(ParserMetier::parserNumeroEnveloppe(carte)); });
    sansException([&] { (void)ParserMetier::parserParametresTIdReleve(carte); });
    sansException([&] { (void)ParserMetier::parserParametresCodeValidation(carte); });
    sansException([&] { (void)ParserMetier::parserParametresIdentifiantSession(carte); });
    sansException([&] { (void)ParserMetier::parserParametresMotDePasseSession(carte); });
    sansException([&] { (void)ParserMetier::parserParametresFichierCertificat(carte); });
    sansException([&] { (void)ParserMetier::parserParametresMotDePasseCertificat(carte); });
    sansException([&] { (void)ParserMetier::parserParametresMotDePasseDestinataire(carte); });
    sansException([&] { (void)ParserMetier::parserFichierSortie(carte); });
    (void)ParserMetier::parserFichiersEntree(carte);
    (void)ParserMetier::parserPiecesJointes(carte);
    (void)ParserMetier::parserCodeSession(carte);
    (void)ParserMetier::parserPreuveOrigine(carte);
    (void)ParserMetier::parserPreuveReception(carte);
    (void)ParserMetier::parserRepertoirePreparations(carte);
    (void)ParserMetier::parserRepertoireReleve(carte);
    (void)ParserMetier::parserTimeout(carte);
    (void)ParserMetier::parserTracesActiver(carte);

    // The flags are (false, true, false) on the first pass and (true, false, true) on the second,
    // so each flag is tried in both states.
    for (const bool lever : {false, true})
        sansException([&] { delete ParserMetier::creerDestinataire(carte, lever, !lever, lever); });
    // Not wrapped: an exception from creerMetaDonnees escapes the target and is reported as a
    // crash.
    delete ParserMetier::creerMetaDonnees(carte);
    sansException([&] { delete ParserMetier::creerDocument(carte); });
    // Declared outside the loop, the profile outlives each envelope; the unique_ptr destroys the
    // envelope at the end of its lambda, even when toXml throws.
    Profil expediteur;
    for (const bool lever : {false, true}) {
        sansException([&] {
            const std::unique_ptr<Enveloppe> enveloppe(ParserMetier::creerEnveloppe(&expediteur, carte, lever));
            QDomDocument document;
            (void)enveloppe->toXml(&document, QStringLiteral("enveloppe"));
        });
    }

    // A coded error made directly, with the file's timeout text as its argument, so its message
    // and code name pass through the response's XML writer.
    ExceptionsQuorvane erreur(CodeErreur::CLIENT_ARGUMENT_MANQUANT, QStringList{ParserMetier::parserTimeout(carte)});
    reponse.setErreur(erreur.getCode(), ExceptionsQuorvane::getNomCode(erreur.getCode()), erreur.getMessage());
    QDomDocument document;
    // The response element is made from this document and set as its root; toByteArray then
    // serializes the whole tree.
    document.appendChild(reponse.toXml(&document, QStringLiteral("reponse")));
    (void)document.toByteArray();
}
} // namespace

int fuzzerEntreeXml(const uint8_t* octets, size_t taille)
{
    // Made first, so it is destroyed last and the folder goes on every return.
    const DossierEntreeFuzz dossier;
    const QString fichier = dossier.chemin() + QStringLiteral("/entree.xml");
    {
        // The inner scope closes the QFile, flushing its bytes, before the file is read back by
        // its path.
        QFile sortie(fichier);
        exiger(sortie.open(QIODevice::WriteOnly), "fichier d'entree non ecrit");
        exiger(sortie.write(reinterpret_cast<const char*>(octets), qint64(taille)) == qint64(taille),
               "fichier d'entree incomplet");
    }

    // The document itself, under its own root and under another one.
    sansException([&] {
        // The unique_ptr frees the loaded document even when the element read throws.
        const std::unique_ptr<QDomDocument> document(XMLFactory::chargerFichierXml(fichier));
        (void)XMLFactory::lireElements(*document, QStringLiteral("Quorvane"));
    });

    std::unique_ptr<CarteParametres> carte;
    // A throw leaves carte null, and the input counts as refused.
    sansException([&] { carte.reset(ArgumentLigneCommande::creerArguments({QStringLiteral("xml_entree=") + fichier})); });
    if (!carte)
        return 0;
    // Checked before the map is exercised, so an escaping path aborts on the map exactly as read.
    verifierConfinement(*carte, dossier.chemin());
    exercerCarte(*carte);
    return 0;
}

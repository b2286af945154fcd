#include "Fenetre.h"

#include "BilanReleve.h"
#include "DialogFinReleve.h"
#include "GardeBoites.h"
#include "Images.h"
#include "MotsDossier.h"
#include "ThreadReleveAbonne.h"
#include "Trel.h"
#include "executerProtege.h"
#include "raisonEcritureImpossible.h"

#include "exchange/ModelListeOperation.h"
#include "exchange/Operation.h"
#include "exchange/Session.h"
#include "model/Enveloppe.h"
#include "outils/ExceptionsQuorvane.h"
#include "outils/Trace.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QPointer>
#include <QSet>
#include <QStandardPaths>
#include <QUrl>

Fenetre::Fenetre(QWidget* dialogLogin)
    : QMainWindow(nullptr)
{
    // 1.
    ui.setupUi(this);
    // 2.
    setWindowTitle(tr("Quorvane - Assistant de relève rapide"));
    if (QIcon* icone = getIconeApplication())
        setWindowIcon(*icone);
    // 3.
    connect(ui.actionChangerIdentifiant, &QAction::triggered, this, &Fenetre::on_actionLogin);
    connect(ui.actionQuitter, &QAction::triggered, this, &QWidget::close);
    connect(ui.pushButtonLancerReleve, &QPushButton::clicked, this, &Fenetre::lancerReleve);
    connect(ui.pushButtonQuitter, &QPushButton::clicked, this, &QWidget::close);
    if (auto* dialogue = qobject_cast<QDialog*>(dialogLogin))
        connect(dialogue, &QDialog::accepted, this, &Fenetre::setRepertoireReleve);
    // The pickup thread reports from its own thread: the extraction runs here,
    // after the client window's own handler, which was connected first. The
    // new letters are told from here, once the extraction knows them.
    if (ThreadReleveAbonne* releve = Trel::instance()->getThreadReleveAbonne()) {
        connect(releve, &ThreadReleveAbonne::releveTerminee, this, &Fenetre::on_ReleveTerminee, Qt::QueuedConnection);
        Trel::instance()->confierAnnonceNouveaux();
    }
}

Fenetre::~Fenetre() = default;

void Fenetre::on_actionLogin()
{
    executerProtege("Fenetre::on_actionLogin", [] { Trel::instance()->deconnecter(); });
}

void Fenetre::lancerReleve()
{
    executerProtege("Fenetre::lancerReleve", [this] {
        Session* session = Trel::getSession();
        if (!session->estAbonne())
            return;
        // The letters a pickup brings are acknowledged at the operator, then
        // written into the destination: while its disk is gone, none is
        // picked up and the operator keeps them.
        const QString destination = ui.widgetSelecteurRepertoire->getChemin();
        try {
            session->exigerExtractionAccessible(destination);
        } catch (ExceptionsQuorvane* e) {
            delete e;
            direDestinationPerdue(destination, false);
            return;
        }
        Trel::instance()->relever();
    });
}

void Fenetre::on_ReleveTerminee(int, ExceptionsQuorvane*)
{
    executerProtege("Fenetre::on_ReleveTerminee", [this] {
        Session* session = Trel::getSession();
        ModelListeOperation* receptions = session->getReceptions();
        // The letters this run brought, less those the folder already holds
        // whole (handed out again): those are no new letters.
        const ThreadReleveAbonne* releve = Trel::instance()->getThreadReleveAbonne();
        int nouveaux = releve ? releve->nombreRecus() : 0;
        // 1. Every picked-up reception of the session, not only this run's;
        // and the pickups that failed since the last end (their letters wait
        // at the operator), each told once: its row stays in the list.
        m_echecsSignales.removeIf([](const auto& signale) { return signale.value().isNull(); });
        int releves = 0;
        QSet<qint64> numerosReleves;
        QList<Operation*> echecs;
        for (int ligne = 0; ligne < receptions->rowCount(); ++ligne) {
            Operation* operation = receptions->getOperation(ligne);
            if (!operation)
                continue;
            if (operation->estRelevee()) {
                ++releves;
                numerosReleves.insert(operation->getNumero());
                if (const Enveloppe* enveloppe = operation->getEnveloppe())
                    numerosReleves.insert(enveloppe->getNumero());
            } else if (operation->getProgression() == Operation::ECHEC && !echecSignale(operation)) {
                echecs << operation;
            }
        }
        QList<qint64> nonReleves;
        for (Operation* operation : std::as_const(echecs)) {
            m_echecsSignales.insert(operation, operation);
            if (!numerosReleves.contains(operation->getNumero()))
                nonReleves << operation->getNumero();
        }
        // 2. No letter to write: those that came wait for their
        // acknowledgement's signature, and are new.
        if (releves == 0 && nonReleves.isEmpty()) {
            Trel::annoncerNouveauxCourriers(nouveaux);
            return;
        }
        // 3. As the selector shows it; the session keeps its own folder.
        const QString destination = ui.widgetSelecteurRepertoire->getChemin();
        BilanReleve bilan(destination);
        for (const qint64 numero : std::as_const(nonReleves))
            bilan.ajouterNonEnregistre(numero, false);
        // 4. One letter opens its own folder; several open the destination
        // once, after, when a letter is new there: one handed out again,
        // already whole in its folder, is neither counted nor shown again.
        const bool ouvrir = releves == 1;
        bool montres = true;
        // The destination gone since the pickup began: told once, and every
        // letter stays in the list, and at its place, for the next run.
        bool destinationPerdue = false;
        try {
            session->exigerExtractionAccessible(destination);
        } catch (ExceptionsQuorvane* e) {
            delete e;
            destinationPerdue = true;
        }
        if (destinationPerdue && releves > 0)
            direDestinationPerdue(destination, true);
        // 5. The letters as the run left them, from the last row up: an error
        // box lets events run, and a letter freed meanwhile is skipped.
        QList<QPointer<Operation>> lettres;
        for (int ligne = receptions->rowCount() - 1; ligne >= 0; --ligne)
            lettres << receptions->getOperation(ligne);
        // The letters the destination would not take (full, read-only, its
        // disk failing): told once after the run, the folder that refused
        // the first named with why; each stays in the list.
        int refusees = 0;
        QString refusant;
        for (const QPointer<Operation>& lettre : std::as_const(lettres)) {
            if (!lettre || receptions->indexOf(lettre) >= receptions->rowCount())
                continue;
            // Read before: a letter written goes from the list.
            const bool aEnregistrer = lettre->estRelevee();
            const qint64 numero = aEnregistrer ? numeroDossier(*lettre) : 0;
            const bool recue = releve && releve->aRecu(lettre.data());
            if (destinationPerdue) {
                if (aEnregistrer)
                    bilan.ajouterNonEnregistre(numero, true);
                continue;
            }
            try {
                bool deja = false;
                montres = Trel::instance()->extraireCourrier(lettre.data(), destination, ouvrir, &deja) && montres;
                if (aEnregistrer && !deja)
                    bilan.ajouterEnregistre();
                if (deja && recue)
                    --nouveaux;
            } catch (ExceptionsQuorvane* e) {
                Trace::tracer(QStringLiteral("void Fenetre::extraireCourrier() - Erreur d'extraction"));
                const QString dossier = aEnregistrer ? MotsDossier::dossierRefusant(*e, destination) : QString();
                if (dossier.isEmpty()) {
                    Trel::afficherException(e);
                } else {
                    ++refusees;
                    if (refusant.isEmpty())
                        refusant = dossier;
                }
                delete e;
                if (aEnregistrer)
                    bilan.ajouterNonEnregistre(numero, true);
            } catch (...) {
                // The other letters are still extracted.
                if (aEnregistrer)
                    bilan.ajouterNonEnregistre(numero, true);
            }
        }
        if (refusees > 0)
            direEcritureRefusee(refusant, refusees);
        Trel::annoncerNouveauxCourriers(nouveaux);
        if (!ouvrir && bilan.enregistres() > 0)
            montres = QDesktopServices::openUrl(QUrl::fromLocalFile(destination)) && montres;
        // The user is told what was written and where when no file browser
        // could show it, and always which letters were not.
        if (montres && bilan.nonEnregistres() == 0)
            return;
        if (GardeBoites::retenir(QStringLiteral("Quorvane"),
                                 bilan.texteEnregistres() + QLatin1Char('\n') + bilan.texteNonEnregistres() + QLatin1Char('\n')
                                     + bilan.lignesNonEnregistres().join(QLatin1Char('\n'))))
            return;
        DialogFinReleve boite(bilan, this);
        boite.exec();
    });
}

void Fenetre::direDestinationPerdue(const QString& destination, bool releves)
{
    // Refused only while its disk is gone: one the user removed from a disk
    // still there is made again at its use.
    const MotsDossier::Cause cause = MotsDossier::Cause::DisqueParti;
    const QString suite = QStringLiteral("\n\n") + MotsDossier::remede(cause)
                          + QStringLiteral(", puis relancez la relève ; ou choisissez un autre dossier "
                                           "d'enregistrement dans cette fenêtre.");
    if (!releves) {
        MotsDossier::avertir(this, QStringLiteral("Relève impossible"),
                             QStringLiteral("Votre courrier n'a pas été relevé : ")
                                 + MotsDossier::inaccessible(destination, cause)
                                 + QStringLiteral(".\n\nIl reste en attente chez Quorvane, qui n'a rien remis.")
                                 + suite);
        return;
    }
    MotsDossier::avertir(this, QStringLiteral("Enregistrement impossible"),
                         QStringLiteral("Les courriers relevés n'ont pas été enregistrés : ")
                             + MotsDossier::inaccessible(destination, cause)
                             + QStringLiteral(".\n\nQuorvane les a remis : ils restent dans vos courriers reçus, sur "
                                              "ce poste, et seront enregistrés dans ce dossier à la prochaine relève.")
                             + suite);
}

void Fenetre::direEcritureRefusee(const QString& dossier, int nombre)
{
    MotsDossier::avertir(
        this, QStringLiteral("Enregistrement impossible"),
        (nombre == 1 ? QStringLiteral("Un courrier relevé n'a pas été enregistré : ")
                     : QStringLiteral("%1 courriers relevés n'ont pas été enregistrés : ").arg(nombre))
            + raisonEcritureImpossible(dossier)
            + (nombre == 1 ? QStringLiteral(".\n\nQuorvane l'a remis : il reste dans vos courriers reçus, sur ce poste, "
                                            "et sera enregistré dans ce dossier à la prochaine relève.\n\n")
                           : QStringLiteral(".\n\nQuorvane les a remis : ils restent dans vos courriers reçus, sur ce "
                                            "poste, et seront enregistrés dans ce dossier à la prochaine relève.\n\n"))
            + remedeEcritureImpossible(dossier)
            + QStringLiteral(", puis relancez la relève ; ou choisissez un autre dossier d'enregistrement dans cette "
                             "fenêtre."));
}

bool Fenetre::echecSignale(Operation* operation) const
{
    // A pointer alone could name a newer operation made where a freed one was.
    const auto signale = m_echecsSignales.constFind(operation);
    return signale != m_echecsSignales.cend() && signale.value() == operation;
}

qint64 Fenetre::numeroDossier(const Operation& lettre)
{
    // The name of the letter's folder in the destination (see
    // Trel::extraireCourrier).
    const Enveloppe* enveloppe = lettre.getEnveloppe();
    return enveloppe ? enveloppe->getNumeroParent() : lettre.getNumero();
}

void Fenetre::setRepertoireReleve()
{
    executerProtege("Fenetre::setRepertoireReleve", [this] {
        Session* session = Trel::getSession();
        if (session->getEmplacementExtraction().isEmpty())
            session->setEmplacementExtraction(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)
                                              + QStringLiteral("/Mes Courriers"));
        ui.widgetSelecteurRepertoire->setChemin(session->getEmplacementExtraction());
    });
}

void Fenetre::closeEvent(QCloseEvent* evenement)
{
    // Declined in the client window's question: both windows stay.
    bool ferme = false;
    executerProtege("Fenetre::closeEvent", [&ferme] { ferme = Trel::instance()->close(); });
    evenement->setAccepted(ferme);
}

#include "Fenetre.h"

#include "GardeBoites.h"
#include "Images.h"
#include "ThreadReleveAbonne.h"
#include "Trel.h"
#include "executerProtege.h"

#include "exchange/ModelListeOperation.h"
#include "exchange/Operation.h"
#include "exchange/Session.h"
#include "outils/ExceptionsQuorvane.h"
#include "outils/Trace.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QMessageBox>
#include <QPointer>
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
    // after the client window's own handler, which was connected first.
    if (ThreadReleveAbonne* releve = Trel::instance()->getThreadReleveAbonne())
        connect(releve, &ThreadReleveAbonne::releveTerminee, this, &Fenetre::on_ReleveTerminee, Qt::QueuedConnection);
}

Fenetre::~Fenetre() = default;

void Fenetre::on_actionLogin()
{
    executerProtege("Fenetre::on_actionLogin", [] { Trel::instance()->deconnecter(); });
}

void Fenetre::lancerReleve()
{
    executerProtege("Fenetre::lancerReleve", [] {
        if (Trel::getSession()->estAbonne())
            Trel::instance()->relever();
    });
}

void Fenetre::on_ReleveTerminee(int, ExceptionsQuorvane*)
{
    executerProtege("Fenetre::on_ReleveTerminee", [this] {
        Session* session = Trel::getSession();
        ModelListeOperation* receptions = session->getReceptions();
        // 1. Every picked-up reception of the session, not only this run's.
        int releves = 0;
        for (int ligne = 0; ligne < receptions->rowCount(); ++ligne) {
            const Operation* operation = receptions->getOperation(ligne);
            if (operation && operation->estRelevee())
                ++releves;
        }
        // 2.
        if (releves == 0)
            return;
        // 3. As the selector shows it; the session keeps its own folder.
        const QString destination = ui.widgetSelecteurRepertoire->getChemin();
        // 4. One letter opens its own folder; several open the destination once.
        const bool ouvrir = releves == 1;
        bool montres = ouvrir || QDesktopServices::openUrl(QUrl::fromLocalFile(destination));
        // 5. The letters as the run left them, from the last row up: an error
        // box lets events run, and a letter freed meanwhile is skipped.
        QList<QPointer<Operation>> lettres;
        for (int ligne = receptions->rowCount() - 1; ligne >= 0; --ligne)
            lettres << receptions->getOperation(ligne);
        for (const QPointer<Operation>& lettre : std::as_const(lettres)) {
            if (!lettre || receptions->indexOf(lettre) >= receptions->rowCount())
                continue;
            try {
                montres = Trel::instance()->extraireCourrier(lettre.data(), destination, ouvrir) && montres;
            } catch (ExceptionsQuorvane* e) {
                Trace::tracer(QStringLiteral("void Fenetre::extraireCourrier() - Erreur d'extraction"));
                Trel::afficherException(e);
                delete e;
            } catch (...) {
                // The other letters are still extracted.
            }
        }
        // No file browser could show them: the user is told where they are.
        const QString texte = QStringLiteral("Les courriers relevés ont été enregistrés dans le dossier :\n")
                              + QDir::toNativeSeparators(destination);
        if (!montres && !GardeBoites::retenir(QStringLiteral("Quorvane"), texte)) {
            QMessageBox boite(QMessageBox::Information, QStringLiteral("Quorvane"), texte, QMessageBox::Ok, this);
            boite.setTextFormat(Qt::PlainText);
            boite.exec();
        }
    });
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

// The texts handed to Zomek (its argument, other Zomeks, the launcher, a
// print): queued on the disk (TextesRecus), treated in arrival order, each
// leaving the queue once the letters it made are saved.
#include "Fenetre.h"
#include "IdentitesPartagees.h"
#include "TextesRecus.h"
#include "Trel.h"
#include "WizardGenerer.h"
#include "executerProtege.h"

#include "exchange/Interruption.h"
#include "exchange/ModelListeOperation.h"
#include "exchange/Operation.h"
#include "exchange/RegistreDepots.h"
#include "exchange/Session.h"
#include "model/Enveloppe.h"
#include "outils/ExceptionsQuorvane.h"
#include "outils/Trace.h"

#include <QDir>
#include <QEventLoop>
#include <QMessageBox>
#include <QThread>

#include <memory>

void Fenetre::messageRecu(const QString& message)
{
    m_textesRecus->ajouter(message);
    messageConserve(message);
}

void Fenetre::messageConserve(const QString& message)
{
    Trace::tracer(QStringLiteral("message reçu : \n") + message);
    if (!m_textesRecus->estGarde(message))
        avertirTexteNonGarde(message);
    if (!m_occupe)
        traiterMessages();
}

bool Fenetre::garderArgument(const QString& texte)
{
    Trace::tracer(QStringLiteral("message reçu : \n") + texte);
    return m_textesRecus->ajouter(texte);
}

void Fenetre::avertirTexteNonGarde(const QString& texte)
{
    // Not only on the standard error at the stop: the user reads it while
    // the program runs. No box once a stop is asked; none that holds the
    // event loop either (a treatment may be running under it).
    if (m_fermee || arretDemande())
        return;
    auto* boite = new QMessageBox(
        QMessageBox::Warning, tr("Texte reçu non gardé"),
        tr("Le texte reçu « %1 » n'a pas pu être gardé sur le disque (%2) : un arrêt de Zomek avant la fin de son "
           "traitement le perdrait. S'il n'est pas traité, donnez-le de nouveau à Zomek.")
            .arg(texte, QDir::toNativeSeparators(m_textesRecus->chemin())
                            + (m_textesRecus->raison().isEmpty() ? QString() : QStringLiteral(" : ") + m_textesRecus->raison())),
        QMessageBox::Ok, this);
    boite->setTextFormat(Qt::PlainText);
    boite->setAttribute(Qt::WA_DeleteOnClose);
    boite->open();
}

void Fenetre::traiterMessages()
{
    m_occupe = true;
    // Set aside in an earlier pass, they are tried again, at their places.
    m_textesRecus->reprendreDifferes();
    // A text handed over during a sending waits its turn, on the disk: the
    // sending's end takes the queue up again (reprendreMessages), and so
    // does the next start after a stop, a kill or a crash. A window closed
    // for good, or being stopped by the system, takes none up: they wait for
    // that start. (The stop cuts the sending's channel from another thread
    // before the quit reaches this one: the sending's end comes first.)
    while (!m_fermee && !arretDemande() && !m_textesRecus->estVide() && !attendreFinEnvoi()) {
        const std::optional<TextesRecus::Pris> message = m_textesRecus->prendre();
        if (!message)
            break;
        // Each failure is shown once, here, and the queue goes on: a text
        // that fails must neither end the program nor hold the others back.
        m_marqueTexte = message->marque;
        m_texteRepris = message->repris;
        IssueTexte issue = IssueTexte::AEnregistrer;
        try {
            issue = traiterMessage(message->texte);
        } catch (...) {
            afficherExceptionCourante("Fenetre::traiterMessages");
        }
        m_marqueTexte.reset();
        // Its letters could not be written where the set-up established
        // their folder (its disk gone; the treatment told it): the text
        // stays queued, at its place, never dropped; treated at the next
        // text handed or the next start, it makes nothing twice.
        if (estTravailPerdu()) {
            Trace::tracer(QStringLiteral("Fenetre::traiterMessages - dossier de travail inaccessible, texte gardé : ")
                          + message->texte);
            m_textesRecus->rendre(message->marque);
            break;
        }
        // A stop during the treatment (its events let a signal or "Quitter"
        // through) leaves the text in the queue: the next start makes what
        // the quit's save does not hold, and nothing twice.
        if (m_fermee || arretDemande())
            break;
        // Refused by what this text alone needs: kept, on the disk, for the
        // next pass or the next start, and the texts behind it go on.
        if (issue == IssueTexte::AGarder) {
            m_textesRecus->differer(message->marque);
            continue;
        }
        m_textesRecus->terminer(message->marque, issue == IssueTexte::FaitSurLeDisque);
        retirerTextesEnregistres();
    }
    m_occupe = false;
}

void Fenetre::retirerTextesEnregistres()
{
    if (m_fermee || arretDemande())
        return;
    const Session* session = Trel::getSession();
    // A save under way, or one asked after it, may hold a treated text's
    // letters; a failed one left them to the next. The next end comes back.
    if (session->enregistrementEnCours() || (session->magasinsNonEnregistres() & Session::MAGASIN_PREPARATIONS) != 0)
        return;
    m_textesRecus->retirerTraites();
}

QSet<IdentiteLettre> Fenetre::lettresDejaFaites(const QList<IdentiteLettre>& identites, bool repris,
                                               std::optional<QSet<IdentiteLettre>>* partageesLues) const
{
    const QSet<IdentiteLettre> cherchees(identites.cbegin(), identites.cend());
    QSet<IdentiteLettre> faites;
    // A letter changed since is another letter, which keeps the identity
    // it was made under among its versions before.
    for (const Operation* operation : Trel::getSession()->getPreparations()->getOperations()) {
        const Enveloppe* lettre = operation->getEnveloppe();
        if (!lettre)
            continue;
        if (cherchees.contains(lettre->getIdentite()))
            faites.insert(lettre->getIdentite());
        for (const IdentiteLettre& anterieure : lettre->getVersionsAnterieures())
            if (cherchees.contains(anterieure))
                faites.insert(anterieure);
    }
    // A text of this run was taken once: none of its letters can be known
    // elsewhere. One left by an earlier run may have been sent (the quit's
    // save leaves the letters deposited out of the store), or deleted, or
    // moved into the shared folder (an automation file's own, or the list's
    // by a synchronisation), which the list shows only once synchronised.
    if (!repris || faites.size() == cherchees.size())
        return faites;
    // The shared folder's files and the record (which may wait for another
    // program) are read on a worker, the window held by the treatment under
    // way meanwhile.
    Session* session = Trel::getSession();
    const bool dejaLues = partageesLues && partageesLues->has_value();
    const QString partage = !dejaLues && session->estPartageActif() && !session->estPartagePerdu()
                                ? session->getRepertoirePartage()
                                : QString();
    QSet<IdentiteLettre> partagees = dejaLues ? **partageesLues : QSet<IdentiteLettre>();
    QList<RegistreDepots::Constat> constats;
    bool lu = false;
    QEventLoop boucle;
    std::unique_ptr<QThread> lecture(QThread::create([&] {
        // A folder that cannot be read hides nothing the record knows: the
        // record is asked all the same.
        try {
            if (!partage.isEmpty())
                partagees = identitesPartagees(partage);
        } catch (...) {
        }
        try {
            constats = session->getRegistreDepots()->etatsDe(identites);
            lu = true;
        } catch (ExceptionsQuorvane* e) {
            delete e;
        } catch (...) {
        }
    }));
    QObject::connect(lecture.get(), &QThread::finished, &boucle, &QEventLoop::quit);
    lecture->start();
    boucle.exec();
    lecture->wait();
    if (partageesLues && !dejaLues && !partage.isEmpty())
        *partageesLues = partagees;
    for (const IdentiteLettre& identite : identites)
        if (partagees.contains(identite))
            faites.insert(identite);
    if (!lu) {
        // Unknown: made again, the gate still refuses a letter the record
        // holds deposited when it goes.
        Trace::tracer(QStringLiteral("Fenetre - registre des dépôts illisible : courriers du texte repris refaits"));
        return faites;
    }
    for (qsizetype i = 0; i < identites.size() && i < constats.size(); ++i)
        if (constats.at(i).etat != RegistreDepots::AUCUN)
            faites.insert(identites.at(i));
    return faites;
}

Fenetre::IssueTexte Fenetre::traiterMessage(const QString& message)
{
    if (message.startsWith(QStringLiteral("vandril"), Qt::CaseInsensitive)) {
        // The prefix's 7 letters and one separator of any kind.
        const QString chemin = message.size() < 8 ? message : message.mid(8);
        Vandril_importerLot(QFileInfo(chemin));
    } else if (QFileInfo(message).suffix().compare(QStringLiteral("xml"), Qt::CaseInsensitive) == 0) {
        return traiterTexteXML(message);
    } else {
        QString chemin = message;
        if (!m_repertoireImprimante->isEmpty())
            chemin = *m_repertoireImprimante + QLatin1Char('/') + QFileInfo(message).fileName();
        m_wizardGenerer->setFichier(chemin);
        generer();
    }
    return IssueTexte::AEnregistrer;
}

void Fenetre::reprendreMessages()
{
    if (m_occupe)
        return;
    if (!m_textesRecus->estVide())
        executerProtege("Fenetre::traiterMessages", [this] { traiterMessages(); });
}

bool Fenetre::arretDemande() const
{
    return m_arret || Interruption::processusArrete();
}

bool Fenetre::attendreFinEnvoi() const
{
    Session* session = Trel::getSession();
    if (!session || !session->isRunning())
        return false;
    Trace::tracer(QStringLiteral("envoi en cours : les messages reçus attendent sa fin"));
    return true;
}

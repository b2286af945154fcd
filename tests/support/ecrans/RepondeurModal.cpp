#include "RepondeurModal.h"

#include "ControleEcran.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QTest>

namespace
{
QString sansMnemonique(QString texte)
{
    return texte.remove(QLatin1Char('&'));
}

void echap(QWidget* fenetre)
{
    QTest::keyClick(fenetre, Qt::Key_Escape);
}
} // namespace

RepondeurModal::RepondeurModal(QObject* parent)
    : QObject(parent)
{
    // The box over an exchange with the operator closes by itself when the
    // exchange ends, and Escape there would stop it: never a question. A test
    // that stops the exchange finds the box itself.
    m_ignorees.append(QStringLiteral("PopupEchange"));
    m_minuterie.setInterval(10);
    connect(&m_minuterie, &QTimer::timeout, this, &RepondeurModal::surveiller);
    m_minuterie.start();
}

RepondeurModal::~RepondeurModal() = default;

QList<RepondeurModal::Boite> RepondeurModal::boitesSauf(const QString& classe) const
{
    QList<Boite> boites;
    for (const Boite& boite : m_boites)
        if (boite.classe != classe)
            boites << boite;
    return boites;
}

QStringList RepondeurModal::textesDe(const QString& classe) const
{
    QStringList textes;
    for (const Boite& boite : m_boites)
        if (boite.classe == classe)
            textes << boite.texte;
    return textes;
}

void RepondeurModal::appuyer(const QString& bouton)
{
    m_reponses.enqueue([bouton](QWidget* fenetre) {
        if (!appuyerSur(fenetre, bouton)) {
            qWarning("RepondeurModal: bouton \"%s\" introuvable", qPrintable(bouton));
            echap(fenetre);
        }
    });
}

void RepondeurModal::saisirEtAppuyer(const QString& champ, const QString& texte, const QString& bouton)
{
    m_reponses.enqueue([champ, texte, bouton](QWidget* fenetre) {
        if (!saisirDans(fenetre, champ, texte))
            qWarning("RepondeurModal: champ \"%s\" introuvable", qPrintable(champ));
        if (bouton.isEmpty()) {
            if (auto* dialogue = qobject_cast<QDialog*>(fenetre))
                dialogue->accept();
        } else if (!appuyerSur(fenetre, bouton)) {
            qWarning("RepondeurModal: bouton \"%s\" introuvable", qPrintable(bouton));
            echap(fenetre);
        }
    });
}

void RepondeurModal::repondreFichier(const QString& chemin)
{
    m_reponses.enqueue([chemin](QWidget* fenetre) {
        auto* dialogue = qobject_cast<QFileDialog*>(fenetre);
        if (!dialogue) {
            qWarning("RepondeurModal: la fenetre n'est pas un QFileDialog");
            echap(fenetre);
            return;
        }
        if (chemin.isEmpty()) {
            dialogue->reject();
            return;
        }
        dialogue->selectFile(chemin);
        // selectFile leaves the name field alone while it has the focus, and
        // the dialog's own accept reads that field.
        if (auto* nom = dialogue->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            nom->setText(chemin);
        // accept() is protected in QFileDialog; it stays a slot.
        QMetaObject::invokeMethod(dialogue, "accept", Qt::DirectConnection);
    });
}

void RepondeurModal::echapper()
{
    m_reponses.enqueue(&echap);
}

void RepondeurModal::agir(std::function<void(QWidget*)> action)
{
    m_reponses.enqueue(std::move(action));
}

bool RepondeurModal::attendre(int nombre, int delaiMs)
{
    return QTest::qWaitFor([&] { return m_boites.size() >= nombre; }, delaiMs);
}

bool RepondeurModal::appuyerSur(QWidget* fenetre, const QString& bouton)
{
    const QList<QAbstractButton*> boutons = fenetre->findChildren<QAbstractButton*>();
    for (QAbstractButton* b : boutons) {
        if (b->objectName() == bouton || sansMnemonique(b->text()) == bouton) {
            b->click();
            return true;
        }
    }
    return false;
}

bool RepondeurModal::saisirDans(QWidget* fenetre, const QString& champ, const QString& texte)
{
    QWidget* cible = nullptr;
    if (champ.isEmpty())
        cible = fenetre->findChild<QLineEdit*>();
    else
        cible = fenetre->findChild<QWidget*>(champ);
    if (!cible)
        return false;
    if (auto* ligne = qobject_cast<QLineEdit*>(cible))
        ligne->clear();
    else if (auto* compteur = qobject_cast<QAbstractSpinBox*>(cible))
        compteur->selectAll();
    // QTest::keyClicks only knows ASCII: each character goes as its own key
    // event carrying its text, as a keyboard layout would send it.
    for (const QChar c : texte) {
        const Qt::Key touche = c.unicode() < 0x80 && c.isLetterOrNumber() ? Qt::Key(c.toUpper().unicode())
                                                                          : Qt::Key_unknown;
        QTest::sendKeyEvent(QTest::Click, cible, touche, QString(c), Qt::NoModifier);
    }
    return true;
}

RepondeurModal::Boite RepondeurModal::decrire(QWidget* fenetre)
{
    Boite boite;
    boite.classe = QString::fromLatin1(fenetre->metaObject()->className());
    boite.objet = fenetre->objectName();
    boite.titre = fenetre->windowTitle();
    if (auto* message = qobject_cast<QMessageBox*>(fenetre)) {
        boite.icone = message->icon();
        boite.texte = message->text();
        boite.texteInformatif = message->informativeText();
        boite.details = message->detailedText();
        for (QAbstractButton* b : message->buttons())
            boite.boutons.append(sansMnemonique(b->text()));
    } else {
        if (auto* saisie = qobject_cast<QInputDialog*>(fenetre))
            boite.texte = saisie->labelText();
        for (QAbstractButton* b : fenetre->findChildren<QAbstractButton*>())
            if (!b->text().isEmpty())
                boite.boutons.append(sansMnemonique(b->text()));
    }
    return boite;
}

void RepondeurModal::surveiller()
{
    QWidget* fenetre = QApplication::activeModalWidget();
    if (!fenetre || !fenetre->isVisible() || fenetre == m_enCours
        || m_ignorees.contains(QString::fromLatin1(fenetre->metaObject()->className())))
        return;
    const Boite boite = decrire(fenetre);
    m_boites.append(boite);
    const qsizetype rang = m_boites.size() - 1;
    if (m_auPassage)
        m_auPassage(boite);
    std::function<void(QWidget*)> reponse = m_reponses.isEmpty() ? std::function<void(QWidget*)>(&echap)
                                                                  : m_reponses.dequeue();
    // The answer runs from the event loop rather than inside this timer's
    // slot: a window it opens in turn (a box raised by the button) must find
    // the timer free to answer it. Once that inner window is answered, the
    // outer one, whose answer is still running, is still being answered.
    const QPointer<QWidget> exterieur = m_enCours;
    m_enCours = fenetre;
    QPointer<QWidget> garde(fenetre);
    QMetaObject::invokeMethod(
        this,
        [this, garde, exterieur, reponse, rang]() {
            // Checked from here, where this window is the one being
            // answered: the layout's events it runs cannot record it twice.
            if (garde && garde->isVisible() && m_ecran.isValid()) {
                m_boites[rang].problemes = ControleEcran::verifierOuverte(garde, m_ecran);
                // For a person to look at, when QUORVANE_CAPTURES names a folder.
                ControleEcran::capturer(garde, QStringLiteral("%1-%2-boite-%3")
                                                   .arg(QString::fromLatin1(QTest::currentTestFunction()),
                                                        QString::fromLatin1(QTest::currentDataTag()))
                                                   .arg(rang));
            }
            if (garde && garde->isVisible())
                reponse(garde);
            m_enCours = exterieur;
        },
        Qt::QueuedConnection);
}

#pragma once

#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QQueue>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>

// Answers every modal window of a screen test, so that code which runs a box
// or a dialog (exec) returns, and no test ever blocks on exec().
//
// Live for the duration of the check. It watches for the next modal window
// (QApplication::activeModalWidget), records it, then applies the next
// scripted answer, or presses Escape when none is left (the escape button of
// a message box: Ok for a single-button box, the reject button otherwise):
//
//     RepondeurModal repondeur;
//     repondeur.appuyer("Oui");                               // next window: press "Oui"
//     repondeur.saisirEtAppuyer("lineEditServeur", "proxy.exemple", "pushButtonOk");
//     repondeur.repondreFichier("/tmp/x/lettre.pdf");         // a QFileDialog: select and accept
//     QVERIFY(fenetre->confirmerSortie(true));                // runs the box; answered "Oui"
//     QCOMPARE(repondeur.boites().first().titre, "Sortie de l'application");
//
// For a window opened without blocking (show/open) or from a queued call, wait:
//     QVERIFY(repondeur.attendre(1));                          // one window answered
// Buttons are named by their text without "&" ("Oui", "OK", "Annuler") or by
// their object name; fields by their object name (empty: the first line edit,
// as in QInputDialog). Typing goes keystroke by keystroke (textEdited fires).
// Answers run from the event loop, so a window that a button opens in its turn
// is answered too; a window still open after its answer is answered again.
class RepondeurModal : public QObject
{
    Q_OBJECT

public:
    struct Boite
    {
        QString classe;          // class name of the window ("QMessageBox", "DialogConfigProxy")
        QString objet;           // its object name
        QString titre;           // window title
        QMessageBox::Icon icone = QMessageBox::NoIcon;
        QString texte;           // message box text, input dialog label
        QString texteInformatif; // message box informative text
        QString details;         // message box detailed text
        QStringList boutons;     // button texts without "&", in the window's order
        // What does not fit or shows cut on the screen given to
        // controlerSur (ControleEcran::verifierOuverte); empty otherwise.
        QStringList problemes;
    };

    explicit RepondeurModal(QObject* parent = nullptr);
    ~RepondeurModal() override;

    // Scripted answers, used in order, one per modal window.
    void appuyer(const QString& bouton);
    void saisirEtAppuyer(const QString& champ, const QString& texte, const QString& bouton);
    void repondreFichier(const QString& chemin);  // empty path: cancel the file dialog
    void echapper();
    void agir(std::function<void(QWidget*)> action);

    const QList<Boite>& boites() const { return m_boites; }
    // Those but the windows of class `classe` (a pickup's popup, modal too);
    // the texts of those of class `classe` alone.
    QList<Boite> boitesSauf(const QString& classe) const;
    QStringList textesDe(const QString& classe) const;
    int reponsesRestantes() const { return int(m_reponses.size()); }
    // Runs the event loop until `nombre` windows in all have been answered.
    bool attendre(int nombre = 1, int delaiMs = 10000);

    // Windows of that class (a progress window that closes by itself) are
    // neither recorded nor answered; "PopupEchange" never is.
    void ignorer(const QString& classe) { m_ignorees.append(classe); }

    // Each window is checked as it stands on a screen of that size before
    // it is answered (Boite::problemes), and pictured when QUORVANE_CAPTURES
    // names a folder (ControleEcran::capturer). An empty size: none is.
    void controlerSur(const QSize& ecran) { m_ecran = ecran; }

    // Called with each window's record just before it is answered.
    void setAuPassage(std::function<void(const Boite&)> fonction) { m_auPassage = std::move(fonction); }

    // Helpers for a scripted action.
    static bool appuyerSur(QWidget* fenetre, const QString& bouton);
    static bool saisirDans(QWidget* fenetre, const QString& champ, const QString& texte);

private:
    void surveiller();
    static Boite decrire(QWidget* fenetre);

    QTimer m_minuterie;
    QList<Boite> m_boites;
    QQueue<std::function<void(QWidget*)>> m_reponses;
    QPointer<QWidget> m_enCours;
    std::function<void(const Boite&)> m_auPassage;
    QStringList m_ignorees;
    QSize m_ecran;
};

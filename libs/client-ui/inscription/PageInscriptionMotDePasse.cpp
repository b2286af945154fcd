/*
 * Gives the registration wizard its password page. Next is enabled only once the field's text
 * passes Profil::verifierMotDePasse. One button fills the field with a generated password and
 * another toggles between masked and clear display. genererMotDePasseInscription draws every
 * character and position from the function it is given; the page passes OpenSSLFactory::randUInt.
 */
#include "PageInscriptionMotDePasse.h"

#include "Images.h"
#include "executerProtege.h"

#include "model/Profil.h"
#include "outils/OpenSSLFactory.h"

namespace
{
const QString LETTRES = QStringLiteral("acdefghjkmnpqrstuvwxyz");
const QString CHIFFRES = QStringLiteral("2345679");

// Picks by remainder: a draw of 25 over the 22 letters gives index 3, 'e'.
QChar tirer(const QString& ensemble, const std::function<quint32()>& aleatoire)
{
    return ensemble.at(qsizetype(aleatoire() % quint32(ensemble.size())));
}

// A null icon pointer clears the button's icon rather than being dereferenced.
void appliquerIcone(QPushButton* bouton, const QIcon* icone)
{
    bouton->setIcon(icone ? *icone : QIcon());
}
} // namespace

// Each round builds 8 characters. First come 6 lowercase letters, then a capital inserted at draw
// mod 6, then a digit inserted at draw mod 7, so neither ever ends the password. For example, a
// capital draw of 10 puts it at index 4. Rounds repeat until Profil::verifierMotDePasse accepts,
// the same check isComplete makes.
QString genererMotDePasseInscription(const std::function<quint32()>& aleatoire)
{
    QString motDePasse;
    do {
        // 2.
        motDePasse.clear();
        for (int i = 0; i < 6; ++i)
            motDePasse += tirer(LETTRES, aleatoire);
        // 3.
        const QChar majuscule = tirer(LETTRES, aleatoire).toUpper();
        motDePasse.insert(qsizetype(aleatoire() % quint32(motDePasse.size())), majuscule);
        // 4.
        const QChar chiffre = tirer(CHIFFRES, aleatoire);
        motDePasse.insert(qsizetype(aleatoire() % quint32(motDePasse.size())), chiffre);
        // 5.
    } while (!Profil::verifierMotDePasse(motDePasse));
    return motDePasse;
}

PageInscriptionMotDePasse::PageInscriptionMotDePasse(QWidget* parent, const QString& titre, const QString& sousTitre,
                                                     int idSuivant)
    : QWizardPage(parent), m_idSuivant(idSuivant)
{
    ui.setupUi(this);
    setTitle(titre);
    setSubTitle(sousTitre);
    setFinalPage(false);
    appliquerIcone(ui.pushButtonReveler, getIconeVoirMotDePasse());
    connect(ui.lineEditMotDePasse, &QLineEdit::textChanged, this, &QWizardPage::completeChanged);
    connect(ui.pushButtonGenerer, &QPushButton::clicked, this, &PageInscriptionMotDePasse::genererMotDePasse);
    connect(ui.pushButtonReveler, &QPushButton::clicked, this, &PageInscriptionMotDePasse::revelerMotDePasse);
}

bool PageInscriptionMotDePasse::isComplete() const
{
    return Profil::verifierMotDePasse(ui.lineEditMotDePasse->text());
}

QString PageInscriptionMotDePasse::getMotDePasse() const
{
    return ui.lineEditMotDePasse->text();
}

void PageInscriptionMotDePasse::viderMotDePasse()
{
    ui.lineEditMotDePasse->clear();
}

void PageInscriptionMotDePasse::revelerMotDePasse()
{
    // Any mode other than Normal counts as masked, so the first press after construction reveals
    // the text.
    if (ui.lineEditMotDePasse->echoMode() != QLineEdit::Normal) {
        ui.lineEditMotDePasse->setEchoMode(QLineEdit::Normal);
        appliquerIcone(ui.pushButtonReveler, getIconeCacherMotDePasse());
    } else {
        ui.lineEditMotDePasse->setEchoMode(QLineEdit::Password);
        appliquerIcone(ui.pushButtonReveler, getIconeVoirMotDePasse());
    }
}

void PageInscriptionMotDePasse::genererMotDePasse()
{
    // A failing random source (101) is shown.
    executerProtege("PageInscriptionMotDePasse::genererMotDePasse", [&] {
        ui.lineEditMotDePasse->setText(
            genererMotDePasseInscription([]() { return quint32(OpenSSLFactory::randUInt()); }));
        // The generated password is shown in clear, and the button then offers to hide it.
        ui.lineEditMotDePasse->setEchoMode(QLineEdit::Normal);
        appliquerIcone(ui.pushButtonReveler, getIconeCacherMotDePasse());
    });
}

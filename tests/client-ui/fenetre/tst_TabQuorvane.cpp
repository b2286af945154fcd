#include "DossierDonneesTest.h"
#include "PreparationTest.h"

#include "TabQuorvane.h"
#include "exchange/ModelListeOperation.h"
#include "exchange/Operation.h"
#include "model/Destinataire.h"
#include "model/Enveloppe.h"
#include "model/InfosCourrierHybride.h"
#include "model/MetaDonnees.h"
#include "model/Profil.h"

#include <QBrush>
#include <QTest>

#include <memory>

class tst_TabQuorvane : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<DossierDonneesTest> m_dossier;
    std::unique_ptr<Profil> m_expediteur;

    Enveloppe* enveloppe(int niveau, bool complet)
    {
        return PreparationTest::enveloppe(*m_dossier, m_expediteur.get(), niveau, 0,
                                          PreparationTest::destinataire("Dupont", complet));
    }

private slots:
    void init()
    {
        m_dossier = std::make_unique<DossierDonneesTest>();
        m_expediteur = std::make_unique<Profil>();
    }
    void cleanup()
    {
        m_expediteur.reset();
        m_dossier.reset();
    }

    void couleur_data()
    {
        QTest::addColumn<int>("niveau");
        QTest::addColumn<bool>("complet");
        QTest::addColumn<int>("etatAjoute");
        QTest::addColumn<int>("colonne");
        QTest::addColumn<QVariant>("attendu");

        const QVariant rouge = QBrush(Qt::red, Qt::SolidPattern);
        const QVariant or_ = QBrush(QColor(255, 215, 0), Qt::SolidPattern);
        QTest::newRow("destinataire incomplet") << 30 << false << 0 << 1 << rouge;
        QTest::newRow("incomplet autre colonne") << 30 << false << 0 << 2 << or_;
        QTest::newRow("recommande a envoyer") << 30 << true << 0 << 1 << or_;
        QTest::newRow("confirme a signer") << 35 << true << 60 << 3 << or_;
        QTest::newRow("recommande AR releve") << 40 << true << 80 << 3 << QVariant();
        QTest::newRow("prioritaire a envoyer") << 20 << true << 0 << 1 << QVariant();
    }

    void couleur()
    {
        QFETCH(int, niveau);
        QFETCH(bool, complet);
        QFETCH(int, etatAjoute);
        QFETCH(int, colonne);
        QFETCH(QVariant, attendu);

        ModelListeOperation modele;
        auto* operation = new Operation(nullptr);
        Enveloppe* e = enveloppe(niveau, complet);
        if (etatAjoute != 0)
            e->ajouterEtat(etatAjoute, true);
        operation->setEnveloppe(e, true);
        modele.ajouterOperation(operation);
        modele.setFonctionCouleurFond(&TabQuorvane::couleurLigne);
        QCOMPARE(modele.data(modele.index(0, colonne), Qt::BackgroundRole), attendu);
    }

    void sansOperation()
    {
        ModelListeOperation modele;
        modele.ajouterOperation(new Operation(nullptr));
        QCOMPARE(TabQuorvane::couleurLigne(modele.index(0, 1), &modele), QVariant());
    }
};

QTEST_MAIN(tst_TabQuorvane)
#include "tst_TabQuorvane.moc"

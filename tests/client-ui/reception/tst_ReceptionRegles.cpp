// The receiving rules that need no server: row colour, progress bar,
// batch size, update banner and the popup's texts.
#include "tst_Reception.h"

#include "AvisAccuseEnEchec.h"

// --- Rules without a server ----------------------------------------------

// A row whose envelope has no current state gets no colour, instead of
// an exception escaping the model's data() (mended fault).
void TestReception::couleurSansEtatCourant()
{
    // A one-row model is built around a simple letter, and the test asks for the row's background
    // in two ways: straight from TabQuorvane::couleurLigne and through the model's data().
    Destinataire destinataire;
    destinataire.setNom(QStringLiteral("Martin"));
    auto* enveloppe = new Enveloppe(30, Enveloppe::LETTRE, &m_expediteur, destinataire,
                                    Fichier(QStringLiteral("a.pdf"), QByteArray("%PDF-1.4")), {}, MetaDonnees(), 0,
                                    InfosCourrierHybride(), -1, QDateTime(), Enveloppe::SIMPLE);
    // Ending every state with terminer(true) leaves the envelope with no current state, so the row
    // must get an empty QVariant rather than a colour.
    for (Etat* etat : *enveloppe->getEtats())
        etat->terminer(true);
    ModelListeOperation modele;
    auto* operation = new Operation(session());
    operation->setEnveloppe(enveloppe, false);
    modele.ajouterOperation(operation);
    // Both checks below are needed. The first calls the colour function directly; the second
    // proves that data() passes BackgroundRole for column 2 to the function set here.
    modele.setFonctionCouleurFond(&TabQuorvane::couleurLigne);
    QCOMPARE(TabQuorvane::couleurLigne(modele.index(0, 2), &modele), QVariant());
    QCOMPARE(modele.data(modele.index(0, 2), Qt::BackgroundRole), QVariant());
    modele.vider();
}

void TestReception::barre_data()
{
    // Each row gives one code to preparerBarre and the progress, maximum, text and highlight
    // colour the option must then hold. Codes from 0 up are shown as percentages; each code from
    // -100 to -93 has its own text and colour.
    QTest::addColumn<int>("valeur");
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<QString>("texte");
    QTest::addColumn<QColor>("barre");
    const QColor bleu(0, 0, 250);
    QTest::newRow("57") << 57 << 57 << 100 << "57%" << bleu;
    QTest::newRow("0") << 0 << 0 << 100 << "0%" << bleu;
    QTest::newRow("-100 en attente") << -100 << 0 << 100 << "En attente" << bleu;
    QTest::newRow("-99 echec") << -99 << 10 << 100 << "Echec" << QColor(0xCC, 0, 0);
    QTest::newRow("-98 ok") << -98 << 100 << 100 << "Ok" << QColor(0x55, 0xFF, 0x22);
    // -97 expects a minimum and maximum of 0. With that range, Qt styles draw a busy indicator
    // instead of a filled bar.
    QTest::newRow("-97 occupe") << -97 << 0 << 0 << "" << bleu;
    QTest::newRow("-96 refuse") << -96 << 100 << 100 << "Refusé" << bleu;
    QTest::newRow("-95 issue inconnue") << -95 << 100 << 100 << "Issue inconnue" << QColor(0xFF, 0x99, 0x00);
    // A letter the user deleted or replaced: its outcome known, no warning
    // colour (see docs/ecrans.md).
    QTest::newRow("-94 non envoyee") << -94 << 100 << 100 << "Non envoyée" << QColor(0xD0, 0xD0, 0xD0);
    // -93, a code with no text of its own, expects an empty bar out of 100 in the default blue.
    QTest::newRow("-93 autre") << -93 << 0 << 100 << "" << bleu;
}
void TestReception::barre()
{
    QFETCH(int, valeur);
    QFETCH(int, position);
    QFETCH(int, maximum);
    QFETCH(QString, texte);
    QFETCH(QColor, barre);
    QStyleOptionProgressBar option;
    // preparerBarre only fills in the option it is given, so progress, range, text and palette are
    // read back without painting anything.
    DelegateProgression::preparerBarre(option, valeur);
    QCOMPARE(option.progress, position);
    QCOMPARE(option.minimum, 0);
    QCOMPARE(option.maximum, maximum);
    QCOMPARE(option.text, texte);
    // The bar colour is checked in both the Active and Disabled groups, so a disabled view paints
    // the same colour, while the Inactive Base must stay white.
    QCOMPARE(option.palette.color(QPalette::Active, QPalette::Highlight), barre);
    QCOMPARE(option.palette.color(QPalette::Disabled, QPalette::Highlight), barre);
    QCOMPARE(option.palette.color(QPalette::Inactive, QPalette::Base), QColor(Qt::white));
}

// One paint: 57 fills about 57 % of the bar in its blue; Echec paints red.
void TestReception::peinture()
{
    // Row 0 holds 57, a percentage. Row 1 holds -99, the code the table above maps to progress 10
    // out of 100 in red.
    QStandardItemModel modele(2, 1);
    modele.setData(modele.index(0, 0), 57);
    modele.setData(modele.index(1, 0), -99);
    DelegateProgression delegate;
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 204, 24);
    option.fontMetrics = QFontMetrics(QApplication::font());
    // The height hint must leave at least 12 pixels beyond one line of text in the application
    // font.
    QCOMPARE(delegate.sizeHint(option, modele.index(0, 0)).height() >= option.fontMetrics.height() + 12, true);
    // Each image starts white, so only pixels the delegate paints can match the bar colours that
    // colonnes counts.
    QImage bleu(204, 24, QImage::Format_ARGB32);
    bleu.fill(Qt::white);
    {
        QPainter peintre(&bleu);
        delegate.paint(&peintre, option, modele.index(0, 0));
    }
    // The bar is 200 pixels wide, less its frame: 57 % of it is blue.
    const int remplies = colonnes(bleu, QColor(0, 0, 250));
    // On a 200-pixel bar, 57 % is about 114. The bounds 200 * 50 / 100 = 100 and 200 * 62 / 100 =
    // 124 leave room for the frame and the style's rounding.
    QVERIFY2(remplies > 200 * 50 / 100 && remplies < 200 * 62 / 100, qPrintable(QString::number(remplies)));
    QImage rouge(204, 24, QImage::Format_ARGB32);
    rouge.fill(Qt::white);
    {
        QPainter peintre(&rouge);
        delegate.paint(&peintre, option, modele.index(1, 0));
    }
    // -99 fills 10 out of 100, about 20 of 200 pixels, so the count must lie strictly between 10
    // and 30.
    const int rouges = colonnes(rouge, QColor(0xCC, 0, 0));
    QVERIFY2(rouges > 200 * 5 / 100 && rouges < 200 * 15 / 100, qPrintable(QString::number(rouges)));
    // The failed bar must hold no blue at all: the red takes the place of the default colour
    // instead of being drawn over it.
    QCOMPARE(colonnes(rouge, QColor(0, 0, 250)), 0);
}

void TestReception::tailleLot_data()
{
    // parametre is the raw text of the batch setting, precedente is the size in force before it,
    // and attendue is what tailleLot must return.
    QTest::addColumn<QString>("parametre");
    QTest::addColumn<int>("precedente");
    QTest::addColumn<int>("attendue");
    // Only an empty setting keeps the earlier size. Every unusable value below falls back to 10
    // whatever the earlier size was; for example, "0" with 3 gives 10, not 3.
    QTest::newRow("vide garde la precedente") << "" << 3 << 3;
    QTest::newRow("nombre") << "3" << 10 << 3;
    QTest::newRow("zero") << "0" << 3 << 10;
    QTest::newRow("texte") << "dix" << 3 << 10;
    QTest::newRow("negatif") << "-2" << 3 << 10;
    // 4294967295 is above the int maximum of 2147483647, so it counts as unusable and gives 10.
    QTest::newRow("au-dela d'un int") << "4294967295" << 3 << 10;
    // 50 with an earlier size of 10 checks that a valid value replaces the earlier size when
    // raising it, not only when lowering it as in the "nombre" row.
    QTest::newRow("50") << "50" << 10 << 50;
}
void TestReception::tailleLot()
{
    QFETCH(QString, parametre);
    QFETCH(int, precedente);
    QFETCH(int, attendue);
    QCOMPARE(ThreadReleveAbonne::tailleLot(parametre, precedente), attendue);
}

void TestReception::banniere_data()
{
    // statut is the update manager's status and version the version it reports. Each row gives the
    // banner text and whether the button and the busy animation show.
    QTest::addColumn<int>("statut");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("texte");
    QTest::addColumn<bool>("bouton");
    QTest::addColumn<bool>("animation");
    // Statuses 0 and 2 expect an empty text, no button and no animation.
    QTest::newRow("0") << 0 << "" << "" << false << false;
    QTest::newRow("1") << 1 << "" << "Recherche d'une mise à jour en cours." << false << true;
    QTest::newRow("2") << 2 << "" << "" << false << false;
    QTest::newRow("3") << 3 << "" << "Une mise à jour est disponible." << true << false;
    QTest::newRow("4") << 4 << "" << "Trel est à jour." << false << false;
    QTest::newRow("5 meme version") << 5 << "2.4.5.36" << "Mise à jour en cours." << false << true;
    QTest::newRow("5 autre version") << 5 << "2.5.0.1" << "Téléchargement de la version 2.5.0.1 en cours." << false
                                     << true;
    // The version goes into the text escaped, with < and > as &lt; and &gt;, so any markup in it
    // is shown as written instead of rendered.
    QTest::newRow("5 version balisee") << 5 << "<b>9</b>"
                                       << "Téléchargement de la version &lt;b&gt;9&lt;/b&gt; en cours." << false
                                       << true;
    // Statuses 3, 6 and 7 are the only ones that expect the button; 1 and 5 are the only ones that
    // expect the animation.
    QTest::newRow("6") << 6 << "" << "La mise à jour n'a pas pu être téléchargée." << true << false;
    QTest::newRow("7") << 7 << "" << "Une mise à jour est prête à être installée." << true << false;
}
void TestReception::banniere()
{
    QFETCH(int, statut);
    QFETCH(QString, version);
    QFETCH(QString, texte);
    QFETCH(bool, bouton);
    QFETCH(bool, animation);
    // banniereMiseAJour is called without a tab, so its three fields depend only on the status and
    // the version.
    const TabReception::BanniereMiseAJour b = TabReception::banniereMiseAJour(statut, version);
    QCOMPARE(b.texte, texte);
    QCOMPARE(b.bouton, bouton);
    QCOMPARE(b.animation, animation);
}

// The tab as built and set up: its form, the hidden columns, the
// version and the banner of the manager's status (nothing loaded).
void TestReception::ongletInitialise()
{
    const Ui::TabReceptionClass ui = onglet()->getUi();
    QCOMPARE(onglet()->objectName(), QStringLiteral("TabReceptionClass"));
    QCOMPARE(ui.tableViewEnveloppes->model(), receptions());
    // Columns 1, 3 and 5 must be hidden and column 6 shown, and the progress column must use a
    // DelegateProgression.
    QVERIFY(ui.tableViewEnveloppes->isColumnHidden(1));
    QVERIFY(ui.tableViewEnveloppes->isColumnHidden(3));
    QVERIFY(ui.tableViewEnveloppes->isColumnHidden(5));
    QVERIFY(!ui.tableViewEnveloppes->isColumnHidden(6));
    QVERIFY(qobject_cast<DelegateProgression*>(
        ui.tableViewEnveloppes->itemDelegateForColumn(ModelListeOperation::COLONNE_PROGRESSION)));
    QCOMPARE(ui.labelVersion->text(), QStringLiteral("version 2.4.5.36"));
    QVERIFY(ui.widgetEnveloppe->isHidden());
    QVERIFY(ui.widgetEnveloppe->getUi().pushButtonVisualiserContenu->isHidden());
    // The manager has loaded nothing, so the update label and its button both stay hidden.
    QCOMPARE(m_fenetre->getMiseAJour()->getStatut(), int(MAJ_RIEN_CHARGE));
    QVERIFY(ui.labelMiseAJour->isHidden());
    QVERIFY(ui.pushButtonMiseAJour->isHidden());
    // The pickup popup is modal and has no close button, so the user cannot close it from its
    // title bar.
    QCOMPARE(popUp()->windowTitle(), QStringLiteral("Relève en cours"));
    QVERIFY(popUp()->isModal());
    QVERIFY(!(popUp()->windowFlags() & Qt::WindowCloseButtonHint));
}

// A total of 0 shows 0 %, not a division by zero.
void TestReception::popUpSansTotal()
{
    // reinitialiser followed by rafraichir with nothing counted must give a total progress of 0.0
    // and the text "1 sur 0".
    popUp()->reinitialiser();
    popUp()->rafraichir();
    QCOMPARE(session()->getProgressionTotale()->data(session()->getProgressionTotale()->index(0, 0)).toDouble(),
             0.0);
    QCOMPARE(popUp()->getTexte(), QStringLiteral("La relève de votre courrier est en cours.\n\n   1 sur 0"));
    // A second reinitialiser must bring back the waiting text, ATTENTE.
    popUp()->reinitialiser();
    QCOMPARE(popUp()->getTexte(), ATTENTE);
}

// The popup's layout holds spacing 6 and margins 11 of its own, whatever the
// style would give (mended fault: they came from the style). A style with
// other defaults shows it.
void TestReception::popUpMiseEnPage()
{
    // AutresMarges reports margins of 3 and spacing of 1, values the popup must not take, so a
    // layout that took its metrics from the style would fail the checks below.
    class AutresMarges : public QProxyStyle
    {
    public:
        int pixelMetric(PixelMetric mesure, const QStyleOption* option, const QWidget* widget) const override
        {
            switch (mesure) {
            case PM_LayoutLeftMargin:
            case PM_LayoutTopMargin:
            case PM_LayoutRightMargin:
            case PM_LayoutBottomMargin:
                return 3;
            case PM_LayoutHorizontalSpacing:
            case PM_LayoutVerticalSpacing:
                return 1;
            default:
                return QProxyStyle::pixelMetric(mesure, option, widget);
            }
        }
    };
    AutresMarges style;
    popUp()->setStyle(&style);
    // The guard is declared after the local style, so it runs before that style is destroyed. It
    // also runs when a failed QCOMPARE returns early, so the popup is never left pointing at a
    // destroyed style for later tests.
    const auto remettre = qScopeGuard([this] { popUp()->setStyle(nullptr); });
    QLayout* disposition = popUp()->layout();
    QVERIFY(disposition);
    QCOMPARE(disposition->objectName(), QStringLiteral("verticalLayout"));
    // Spacing of 6 and margins of 11 on every side must hold despite the style's 1 and 3.
    QCOMPARE(disposition->spacing(), 6);
    QCOMPARE(disposition->contentsMargins(), QMargins(11, 11, 11, 11));
}

// The words of a signature or refusal that failed, by how each failed: the
// box names the letters, says whether the operator may hold the act and,
// where the letter signed could not be written, the folder and what to do.
void TestReception::avisAccuseEnEchec_data()
{
    using E = Operation::EchecAccuse;
    // refus picks a refusal over a signature. numeros and echecs are parallel lists, one failure
    // kind per letter, and attendu holds the title, the main text and the informative text.
    QTest::addColumn<bool>("refus");
    QTest::addColumn<QList<qint64>>("numeros");
    QTest::addColumn<QList<int>>("echecs");
    QTest::addColumn<QStringList>("attendu");
    // The folder appears only in the EnregistreNonEcrit texts; avisAccuseEnEchec passes textes the
    // same path.
    const QString dossier = QStringLiteral("/media/cle/Quorvane/Releve");
    const QString signeeRemise = QStringLiteral(
        "Le courrier reste dans la liste. Relevez votre courrier : si la signature a été enregistrée, le courrier "
        "signé vous est remis ; sinon, signez-le de nouveau.");
    // PeutEtreEnregistre says the act may have been recorded and NonEnregistre says it was not.
    // For a signature, both get the same advice, signeeRemise.
    QTest::newRow("signature sans reponse")
        << false << QList<qint64>{501} << QList<int>{int(E::PeutEtreEnregistre)}
        << QStringList{QStringLiteral("Signature de l'accusé de réception"),
                       QStringLiteral("La réponse de Quorvane à votre signature du courrier n° 501 n'est pas "
                                      "arrivée : la signature a peut-être été enregistrée."),
                       signeeRemise};
    QTest::newRow("signature refusee par l'operateur")
        << false << QList<qint64>{501} << QList<int>{int(E::NonEnregistre)}
        << QStringList{QStringLiteral("Signature de l'accusé de réception"),
                       QStringLiteral("Votre signature du courrier n° 501 n'a pas été enregistrée par Quorvane."),
                       signeeRemise};
    QTest::newRow("courrier signe non ecrit")
        << false << QList<qint64>{501} << QList<int>{int(E::EnregistreNonEcrit)}
        << QStringList{QStringLiteral("Signature de l'accusé de réception"),
                       QStringLiteral("Votre signature du courrier n° 501 a été enregistrée par Quorvane, mais le "
                                      "courrier signé n'a pas pu être écrit dans le dossier ")
                           + dossier
                           + QStringLiteral(" : libérez de la place sur son disque ou rendez-le accessible en "
                                            "écriture."),
                       QStringLiteral("Le courrier reste dans la liste. Une fois le dossier accessible, relevez "
                                      "votre courrier : le courrier signé vous est remis.")};
    // Two letters with the same failure share one sentence, using the plural "des courriers n°
    // 501, 502", with plural advice.
    QTest::newRow("deux courriers signes non ecrits")
        << false << QList<qint64>{501, 502} << QList<int>{int(E::EnregistreNonEcrit), int(E::EnregistreNonEcrit)}
        << QStringList{QStringLiteral("Signature de l'accusé de réception"),
                       QStringLiteral("Votre signature des courriers n° 501, 502 a été enregistrée par Quorvane, "
                                      "mais le courrier signé n'a pas pu être écrit dans le dossier ")
                           + dossier
                           + QStringLiteral(" : libérez de la place sur son disque ou rendez-le accessible en "
                                            "écriture."),
                       QStringLiteral("Ces courriers restent dans la liste. Une fois le dossier accessible, relevez "
                                      "votre courrier : ils vous sont remis signés.")};
    // Mixed failures are grouped by kind: 501 and 503 share one sentence and 502 has its own, with
    // a blank line between them, and the advice covers both outcomes.
    QTest::newRow("signatures d'issues differentes")
        << false << QList<qint64>{501, 502, 503}
        << QList<int>{int(E::PeutEtreEnregistre), int(E::NonEnregistre), int(E::PeutEtreEnregistre)}
        << QStringList{QStringLiteral("Signature de l'accusé de réception"),
                       QStringLiteral("La réponse de Quorvane à votre signature des courriers n° 501, 503 n'est pas "
                                      "arrivée : la signature a peut-être été enregistrée.\n\nVotre signature du "
                                      "courrier n° 502 n'a pas été enregistrée par Quorvane."),
                       QStringLiteral("Ces courriers restent dans la liste. Relevez votre courrier : ceux dont la "
                                      "signature a été enregistrée vous sont remis signés ; signez les autres de "
                                      "nouveau.")};
    // A refusal changes the title and the verbs; for NonEnregistre its advice is the same as for
    // PeutEtreEnregistre.
    QTest::newRow("refus sans reponse")
        << true << QList<qint64>{501} << QList<int>{int(E::PeutEtreEnregistre)}
        << QStringList{QStringLiteral("Refus du courrier recommandé"),
                       QStringLiteral("La réponse de Quorvane à votre refus du courrier n° 501 n'est pas arrivée : "
                                      "le refus a peut-être été enregistré."),
                       QStringLiteral("Le courrier reste dans la liste. Relevez votre courrier : si le refus a été "
                                      "enregistré, le courrier vous est remis refusé ; sinon, refusez-le de "
                                      "nouveau.")};
    QTest::newRow("refus refuse par l'operateur")
        << true << QList<qint64>{501} << QList<int>{int(E::NonEnregistre)}
        << QStringList{QStringLiteral("Refus du courrier recommandé"),
                       QStringLiteral("Votre refus du courrier n° 501 n'a pas été enregistré par Quorvane."),
                       QStringLiteral("Le courrier reste dans la liste. Relevez votre courrier : si le refus a été "
                                      "enregistré, le courrier vous est remis refusé ; sinon, refusez-le de "
                                      "nouveau.")};
}

void TestReception::avisAccuseEnEchec()
{
    QFETCH(bool, refus);
    QFETCH(QList<qint64>, numeros);
    QFETCH(QList<int>, echecs);
    QFETCH(QStringList, attendu);
    // The failure kinds are stored as int in the table and cast back to Operation::EchecAccuse
    // before the call.
    QList<Operation::EchecAccuse> commeTels;
    for (const int echec : echecs)
        commeTels << Operation::EchecAccuse(echec);
    const AvisAccuseEnEchec::Textes textes =
        AvisAccuseEnEchec::textes(refus, numeros, commeTels, QStringLiteral("/media/cle/Quorvane/Releve"));
    // The three texts are compared as one list, so a mismatch prints all of them together.
    QCOMPARE((QStringList{textes.titre, textes.texte, textes.texteInformatif}), attendu);
}

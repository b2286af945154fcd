// The launcher's decisions that need no system: the registered value's checks,
// the Windows path rule, the command line and how a Windows program splits it,
// the failure text and the exit code.
#include "tst_CoeurLanceur.h"

#include "coeur/CodesWindows.h"
#include "coeur/CoeurLanceur.h"
#include "coeur/LigneCommandeWindows.h"

#include <QTest>

#include <system_error>

namespace
{
// Converts the core's std::u16string results to QString, so QCOMPARE can compare them with Qt
// literals and print both sides when they differ.
QString qs(const std::u16string& texte)
{
    return QString::fromStdU16String(texte);
}

// Converts the other way, so rows written as QString literals can feed the core's std::u16string
// parameters.
std::u16string u16(const QString& texte)
{
    return texte.toStdU16String();
}

// UTF-16 little-endian bytes, as the registry hands a value over.
QByteArray utf16le(const QString& texte)
{
    // Each QChar is one UTF-16 code unit, written low byte first. A character outside the basic
    // plane is already two surrogate units, so it becomes four bytes.
    QByteArray octets;
    for (const QChar c : texte) {
        octets += char(c.unicode() & 0xFF);
        octets += char(c.unicode() >> 8);
    }
    return octets;
}

// Outcome of echecDe. Code 0 with an empty context means the call returned. Code -1 means a
// std::system_error from a category other than the launcher's Windows one.
struct Echec
{
    int code = 0;
    QString contexte;
};

// Runs the call and turns a thrown std::system_error into an Echec, so rows can compare failures
// as plain values. Exceptions of any other type are not caught and fail the test function itself.
template <typename F>
Echec echecDe(F&& appel)
{
    try {
        appel();
    } catch (const std::system_error& erreur) {
        if (erreur.code().category() != CoeurLanceur::categorieWindows())
            return {-1, QStringLiteral("autre catégorie")};
        // what() is the context, then the category's own words after ": ".
        const QString quoi = QString::fromUtf8(erreur.what());
        // Cuts at the last ": ", so a context that itself holds ": " stays whole. If what() has no
        // ": ", lastIndexOf gives -1 and left(-1) keeps the whole text.
        return {erreur.code().value(), quoi.left(quoi.lastIndexOf(QStringLiteral(": ")))};
    }
    // Reached only when the call returned normally, giving code 0 and an empty context.
    return {};
}

// Lets a whole decouper result be compared with a QStringList in one QCOMPARE, with readable
// output on mismatch.
QStringList listeDe(const std::vector<std::u16string>& arguments)
{
    QStringList liste;
    for (const std::u16string& argument : arguments)
        liste << qs(argument);
    return liste;
}
} // namespace

// Pure-function tables for the launcher core. Nothing here starts a process or touches the file
// system; tst_Lanceur covers that.
class TestCoeurLanceur : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Columns: the registry value type, its raw bytes, the expected error code (0 for success),
    // the expected error context and the path expected back (empty on failure).
    void valeurParDefaut_data()
    {
        QTest::addColumn<quint32>("type");
        QTest::addColumn<QByteArray>("octets");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("contexte");
        QTest::addColumn<QString>("chemin");

        const QString invalide = QStringLiteral("Chemin de Zomek invalide");
        // One UTF-16 NUL unit, two zero bytes. Every accepted row ends with exactly one.
        const QByteArray nul("\0\0", 2);
        QTest::newRow("chemin") << quint32(REG_SZ) << utf16le(QStringLiteral("C:\\Zomek.exe")) + nul << 0 << QString()
                                << QStringLiteral("C:\\Zomek.exe");
        QTest::newRow("un caractère et le NUL") << quint32(REG_SZ) << utf16le(QStringLiteral("x")) + nul << 0
                                                << QString() << QStringLiteral("x");
        // The é and the surrogate pair for the emoji must come back unchanged, so the bytes are
        // read as UTF-16 and not as 8-bit text.
        QTest::newRow("hors du plan de base") << quint32(REG_SZ) << utf16le(QStringLiteral("C:\\é\U0001F600")) + nul
                                              << 0 << QString() << QStringLiteral("C:\\é\U0001F600");
        // Five bytes cannot be whole UTF-16 units, so the value is expected to be refused with 13
        // even though it ends in zeros.
        QTest::newRow("taille impaire") << quint32(REG_SZ) << QByteArray("x\0\0\0\0", 5) << 13 << invalide << QString();
        // Only the terminator, which leaves an empty path; it is refused like the empty value
        // below.
        QTest::newRow("une seule unité") << quint32(REG_SZ) << nul << 13 << invalide << QString();
        QTest::newRow("rien") << quint32(REG_SZ) << QByteArray() << 13 << invalide << QString();
        QTest::newRow("sans NUL final") << quint32(REG_SZ) << utf16le(QStringLiteral("C:\\x")) << 13 << invalide
                                        << QString();
        // A NUL before the final one gets its own context, distinct from the general "invalide"
        // one.
        QTest::newRow("NUL intérieur") << quint32(REG_SZ)
                                       << utf16le(QStringLiteral("C:\\x")) + nul + utf16le(QStringLiteral("y")) + nul
                                       << 13 << QStringLiteral("Chemin de Zomek tronque par un NUL") << QString();
        // Only REG_SZ rows succeed: an expandable string with good content is still refused, as is
        // type 3 in the next row.
        QTest::newRow("chaîne extensible") << quint32(REG_EXPAND_SZ) << utf16le(QStringLiteral("C:\\x")) + nul << 13
                                           << invalide << QString();
        QTest::newRow("binaire") << quint32(3) << utf16le(QStringLiteral("C:\\x")) + nul << 13 << invalide
                                 << QString();
    }

    // lu stays empty when the call throws, which is why every failure row expects an empty chemin.
    void valeurParDefaut()
    {
        QFETCH(quint32, type);
        QFETCH(QByteArray, octets);
        QFETCH(int, code);
        QFETCH(QString, contexte);
        QFETCH(QString, chemin);

        std::u16string lu;
        const Echec echec = echecDe([&] {
            // The string_view takes an explicit size, so embedded zero bytes reach the core
            // instead of ending the view early.
            lu = CoeurLanceur::cheminDepuisValeurParDefaut(type, std::string_view(octets.constData(), octets.size()));
        });
        QCOMPARE(echec.code, code);
        QCOMPARE(echec.contexte, contexte);
        QCOMPARE(qs(lu), chemin);
    }

    // Rows for what counts as an absolute Windows path: a drive letter followed by a separator, or
    // a UNC or device prefix, in either slash style.
    void cheminWindows_data()
    {
        QTest::addColumn<QString>("chemin");
        QTest::addColumn<bool>("absolu");

        QTest::newRow("lecteur") << QStringLiteral("C:\\x") << true;
        QTest::newRow("lecteur, barre oblique") << QStringLiteral("c:/Quorvane/Zomek.exe") << true;
        QTest::newRow("UNC") << QStringLiteral("\\\\serveur\\partage\\Zomek.exe") << true;
        QTest::newRow("UNC, partage seul") << QStringLiteral("\\\\serveur\\partage") << true;
        QTest::newRow("UNC, barres obliques") << QStringLiteral("//serveur/partage/Zomek.exe") << true;
        QTest::newRow("préfixe \\\\?\\") << QStringLiteral("\\\\?\\C:\\Zomek.exe") << true;
        QTest::newRow("préfixe \\\\.\\") << QStringLiteral("\\\\.\\C:\\Zomek.exe") << true;
        // "C:" alone and "C:x" are relative to the current folder of drive C, so neither counts.
        QTest::newRow("lecteur seul") << QStringLiteral("C:") << false;
        QTest::newRow("relatif au lecteur") << QStringLiteral("C:x") << false;
        // A single leading separator is relative to the current drive's root.
        QTest::newRow("une barre") << QStringLiteral("\\x") << false;
        QTest::newRow("barre oblique") << QStringLiteral("/x") << false;
        QTest::newRow("nom seul") << QStringLiteral("Zomek.exe") << false;
        // A UNC path needs both a non-empty server and a non-empty share; these three rows each
        // lack one of them.
        QTest::newRow("serveur sans partage") << QStringLiteral("\\\\serveur") << false;
        QTest::newRow("partage vide") << QStringLiteral("\\\\serveur\\") << false;
        QTest::newRow("serveur vide") << QStringLiteral("\\\\\\partage") << false;
        // Only a letter before the colon makes a drive.
        QTest::newRow("chiffre et deux-points") << QStringLiteral("1:\\x") << false;
        QTest::newRow("vide") << QString() << false;
    }

    void cheminWindows()
    {
        QFETCH(QString, chemin);
        QFETCH(bool, absolu);
        QCOMPARE(CoeurLanceur::estCheminAbsoluWindows(u16(chemin)), absolu);
    }

    // Every refusal in verification is expected to carry code 87 and one shared context.
    void verification_data()
    {
        QTest::addColumn<QString>("chemin");
        QTest::addColumn<QString>("arguments");
        QTest::addColumn<int>("code");

        QTest::newRow("sain") << QStringLiteral("C:\\Zomek.exe") << QStringLiteral("a \"b c\"") << 0;
        QTest::newRow("vide") << QString() << QString() << 87;
        // Surrounding quotes are not stripped: the quoted path is refused as it stands.
        QTest::newRow("guillemets") << QStringLiteral("\"C:\\Zomek.exe\"") << QString() << 87;
        QTest::newRow("retour chariot") << QStringLiteral("C:\\Zomek.exe\r") << QString() << 87;
        QTest::newRow("saut de ligne") << QStringLiteral("C:\\Zo\nmek.exe") << QString() << 87;
        QTest::newRow("NUL") << QStringLiteral("C:\\Zomek.exe") + QChar(0) << QString() << 87;
        QTest::newRow("relatif") << QStringLiteral("Zomek.exe") << QString() << 87;
        QTest::newRow("NUL dans les arguments") << QStringLiteral("C:\\Zomek.exe") << QStringLiteral("a") + QChar(0)
                                                << 87;
    }

    void verification()
    {
        QFETCH(QString, chemin);
        QFETCH(QString, arguments);
        QFETCH(int, code);
        const Echec echec = echecDe([&] {
            // The absolute-path rule is passed in, so the Windows rule applies in these rows
            // whatever the host system.
            CoeurLanceur::verifierCheminEtArguments(u16(chemin), u16(arguments), CoeurLanceur::estCheminAbsoluWindows);
        });
        QCOMPARE(echec.code, code);
        if (code != 0)
            QCOMPARE(echec.contexte, QStringLiteral("Chemin ou arguments invalides"));
    }

    // Rows for the command line built from the path and the raw arguments: code 0 with the
    // expected line, or 206 with an empty one.
    void ligneCommande_data()
    {
        QTest::addColumn<QString>("chemin");
        QTest::addColumn<QString>("arguments");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("ligne");

        const QString chemin = QStringLiteral("C:\\Programmes\\Zomek.exe");
        // The path is always quoted, even with no blank in it.
        QTest::newRow("sans arguments") << chemin << QString() << 0 << QStringLiteral("\"C:\\Programmes\\Zomek.exe\"");
        // Arguments go on verbatim after a single space: their two leading blanks make three
        // spaces in a row, and their quoting is left as given.
        QTest::newRow("arguments tels quels")
            << chemin << QStringLiteral("  \"un deux\" trois\\\"") << 0
            << QStringLiteral("\"C:\\Programmes\\Zomek.exe\"   \"un deux\" trois\\\"");
        // Quote, path, quote, space: the arguments bring the line to 32766 or 32767 units.
        const int reste = 32766 - int(chemin.size()) - 3;
        // Worked number: the path has 23 units, so reste is 32766 - 23 - 3 = 32740. Two quotes,
        // 23, one space and 32740 make 32766 units.
        QTest::newRow("32766 unités") << chemin << QString(reste, u'a') << 0
                                      << QStringLiteral("\"%1\" %2").arg(chemin, QString(reste, u'a'));
        // One more 'a' gives 32767 units and code 206, so 32766 is the longest accepted line.
        QTest::newRow("32767 unités") << chemin << QString(reste + 1, u'a') << 206 << QString();
        // The path alone reaches the limit: 32765 units plus two quotes make 32767, refused with
        // no arguments at all.
        QTest::newRow("chemin de 32767 unités") << QString(32765, u'b') << QString() << 206 << QString();
    }

    // On failure construite keeps its empty value, which is why failure rows expect an empty line.
    void ligneCommande()
    {
        QFETCH(QString, chemin);
        QFETCH(QString, arguments);
        QFETCH(int, code);
        QFETCH(QString, ligne);
        std::u16string construite;
        const Echec echec = echecDe([&] { construite = CoeurLanceur::construireLigneCommande(u16(chemin), u16(arguments)); });
        QCOMPARE(echec.code, code);
        if (code != 0)
            QCOMPARE(echec.contexte, QStringLiteral("Commande trop longue"));
        QCOMPARE(qs(construite), ligne);
    }

    // Rows from Windows' documented examples of how a program splits its command line.
    void decoupage_data()
    {
        // Each row gives one line and the argument list it splits into, its first entry being the
        // program.
        QTest::addColumn<QString>("ligne");
        QTest::addColumn<QStringList>("arguments");

        QTest::newRow("groupes") << QStringLiteral("p \"a b c\" d e")
                                 << QStringList{"p", "a b c", "d", "e"};
        QTest::newRow("guillemet échappé") << QStringLiteral("p \"ab\\\"c\" \"\\\\\" d")
                                           << QStringList{"p", "ab\"c", "\\", "d"};
        // Backslashes not followed by a quote stay literal. A quote in mid-word opens or closes a
        // group, so d"e f"g becomes "de fg".
        QTest::newRow("barres sans guillemet") << QStringLiteral("p a\\\\\\b d\"e f\"g h")
                                               << QStringList{"p", "a\\\\\\b", "de fg", "h"};
        // Three backslashes then a quote: the pair becomes one backslash and the odd one escapes
        // the quote, giving a\"b.
        QTest::newRow("barres impaires") << QStringLiteral("p a\\\\\\\"b c d")
                                         << QStringList{"p", "a\\\"b", "c", "d"};
        // Four backslashes then a quote: they become two and the quote opens a group, which runs
        // on to the closing quote.
        QTest::newRow("barres paires") << QStringLiteral("p a\\\\\\\\\"b c\" d e")
                                       << QStringList{"p", "a\\\\b c", "d", "e"};
        // Inside a group, two quotes in a row give a literal quote and the group stays open, so
        // the rest of the line joins one argument.
        QTest::newRow("deux guillemets dans un groupe") << QStringLiteral("p a\"b\"\" c d")
                                                        << QStringList{"p", "ab\" c d"};
        // The program name keeps its backslashes and loses its quotes.
        QTest::newRow("programme entre guillemets") << QStringLiteral("\"C:\\a b\\Zomek.exe\" x")
                                                    << QStringList{"C:\\a b\\Zomek.exe", "x"};
        QTest::newRow("programme seul") << QStringLiteral("\"C:\\a b\\Zomek.exe\"")
                                        << QStringList{"C:\\a b\\Zomek.exe"};
        // An empty pair of quotes is an argument of its own, empty.
        QTest::newRow("argument vide") << QStringLiteral("p \"\" x") << QStringList{"p", "", "x"};
        // Runs of blanks and tabs separate arguments, and trailing ones add no empty argument.
        QTest::newRow("blancs et tabulations") << QStringLiteral("p \t a\t\tb  ") << QStringList{"p", "a", "b"};
        // A group left open ends at the end of the line.
        QTest::newRow("groupe non fermé") << QStringLiteral("p \"a b") << QStringList{"p", "a b"};
    }

    void decoupage()
    {
        QFETCH(QString, ligne);
        QFETCH(QStringList, arguments);
        QCOMPARE(listeDe(LigneCommandeWindows::decouper(u16(ligne))), arguments);
    }

    // citer quotes an argument only when it is empty or holds a blank, a tab or a quote; otherwise
    // the argument is returned as it is.
    void citation_data()
    {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QString>("cite");

        QTest::newRow("simple") << QStringLiteral("abc") << QStringLiteral("abc");
        QTest::newRow("vide") << QString() << QStringLiteral("\"\"");
        QTest::newRow("blanc") << QStringLiteral("un deux") << QStringLiteral("\"un deux\"");
        QTest::newRow("tabulation") << QStringLiteral("un\tdeux") << QStringLiteral("\"un\tdeux\"");
        QTest::newRow("guillemets") << QStringLiteral("dit \"oui\"") << QStringLiteral("\"dit \\\"oui\\\"\"");
        // Without quotes, a trailing backslash needs no doubling, since no closing quote follows
        // it.
        QTest::newRow("barre finale sans blanc") << QStringLiteral("fin\\") << QStringLiteral("fin\\");
        // Inside quotes, the trailing backslash is doubled so the closing quote stays a quote.
        QTest::newRow("barre finale avec blanc") << QStringLiteral("a b\\") << QStringLiteral("\"a b\\\\\"");
        // Backslashes before a quote are doubled and one more escapes the quote: a\"b becomes
        // "a\\\"b".
        QTest::newRow("barres avant un guillemet") << QStringLiteral("a\\\"b") << QStringLiteral("\"a\\\\\\\"b\"");
        // Backslashes that precede no quote stay single even inside quotes.
        QTest::newRow("barres ailleurs") << QStringLiteral("\\\\serveur\\p q") << QStringLiteral("\"\\\\serveur\\p q\"");
    }

    void citation()
    {
        QFETCH(QString, argument);
        QFETCH(QString, cite);
        // Checks citer's exact form, then that decouper reads it back as the same single argument
        // after a dummy program.
        QCOMPARE(qs(LigneCommandeWindows::citer(u16(argument))), cite);
        // And the quoted form splits back to the argument.
        QCOMPARE(listeDe(LigneCommandeWindows::decouper(u"p " + LigneCommandeWindows::citer(u16(argument)))),
                 (QStringList{QStringLiteral("p"), argument}));
    }

    // Round trip: joindre quotes each argument, construireLigneCommande adds the quoted program,
    // and decouper must give back the program and the same list, including the empty and
    // blank-only arguments.
    void allerRetour()
    {
        const QStringList arguments{QStringLiteral("un deux"), QStringLiteral("dit \"oui\""), QString(),
                                    QStringLiteral("fin\\"), QStringLiteral("a b\\\\"), QStringLiteral("\"\""),
                                    QStringLiteral("\\\"\\"), QStringLiteral("tab\tulation"),
                                    QStringLiteral("accentué ü 中 \U0001F600"), QStringLiteral("  ")};
        std::vector<std::u16string> entree;
        for (const QString& argument : arguments)
            entree.push_back(u16(argument));
        const std::u16string ligne = CoeurLanceur::construireLigneCommande(u"/opt/Zomek", LigneCommandeWindows::joindre(entree));
        QCOMPARE(listeDe(LigneCommandeWindows::decouper(ligne)), QStringList{QStringLiteral("/opt/Zomek")} + arguments);
        // No arguments join to an empty string.
        QCOMPARE(qs(LigneCommandeWindows::joindre({})), QString());
    }

    // Columns: the error code, the program path (may be empty), the system's own text and the full
    // box text expected.
    void texteEchec_data()
    {
        QTest::addColumn<quint32>("code");
        QTest::addColumn<QString>("chemin");
        QTest::addColumn<QString>("systeme");
        QTest::addColumn<QString>("texte");

        const QString debut = QStringLiteral("Impossible de lancer Zomek.\nVeuillez réparer ou réinstaller les clients Quorvane.");
        // Without a path the "Programme" paragraph is left out. The system text goes in as given,
        // its "\r\n" included.
        QTest::newRow("sans chemin") << quint32(2) << QString() << QStringLiteral("Introuvable.\r\n")
                                     << debut + QStringLiteral("\n\nErreur Windows 2 : Introuvable.\r\n");
        QTest::newRow("avec chemin") << quint32(1059) << QStringLiteral("C:\\Zomek.exe") << QStringLiteral("Boucle.\n")
                                     << debut + QStringLiteral("\n\nProgramme : C:\\Zomek.exe\n\nErreur Windows 1059 : Boucle.\n");
        // With no system text, the line ends right after " : ".
        QTest::newRow("sans texte du système") << quint32(31) << QStringLiteral("/opt/Zomek") << QString()
                                               << debut + QStringLiteral("\n\nProgramme : /opt/Zomek\n\nErreur Windows 31 : ");
        // The code is taken as unsigned: 0xFFFFFFFF prints 4294967295, not -1.
        QTest::newRow("code non signé") << quint32(0xFFFFFFFF) << QString() << QString()
                                        << debut + QStringLiteral("\n\nErreur Windows 4294967295 : ");
    }

    void texteEchec()
    {
        QFETCH(quint32, code);
        QFETCH(QString, chemin);
        QFETCH(QString, systeme);
        QFETCH(QString, texte);
        QCOMPARE(qs(CoeurLanceur::texteEchec(code, u16(chemin), u16(systeme))), texte);
    }

    // Each run of line breaks, "\r\n" included, becomes one space and the trailing ones disappear:
    // "\n\n" becomes a single space.
    void ligneJournal()
    {
        QCOMPARE(qs(CoeurLanceur::ligneJournal(u"Impossible.\nVeuillez.\n\nProgramme : /x\n\nErreur Windows 2 : Introuvable.\r\n")),
                 QStringLiteral("Impossible. Veuillez. Programme : /x Erreur Windows 2 : Introuvable."));
    }

    // Windows codes go straight through as exit statuses up to 255; anything larger becomes 255.
    void codeDeSortie_data()
    {
        QTest::addColumn<quint32>("code");
        QTest::addColumn<int>("sortie");
        QTest::newRow("succès") << quint32(0) << 0;
        QTest::newRow("2") << quint32(2) << 2;
        QTest::newRow("234") << quint32(234) << 234;
        QTest::newRow("255") << quint32(255) << 255;
        // An exit status keeps 8 bits: 256 would otherwise read as success.
        QTest::newRow("256") << quint32(256) << 255;
        // 1059 is also above 255 and becomes 255, which is the status tst_Lanceur expects from its
        // three self-launch rows.
        QTest::newRow("1059") << quint32(1059) << 255;
    }

    void codeDeSortie()
    {
        QFETCH(quint32, code);
        QFETCH(int, sortie);
        // The mapping is a pure function of the code; no process is involved.
        QCOMPARE(CoeurLanceur::codeDeSortie(code), sortie);
    }

    // The tail is the launcher's argument text. Each row gives it as received and as it must go on
    // after relative paths are resolved against the stub below.
    void argumentsAbsolus_data()
    {
        QTest::addColumn<QString>("queue");
        QTest::addColumn<QString>("attendue");
        // C:\courant holds lot.pdf, "lot de juin.pdf", lots\lot.csv and a file named proxifie.
        QTest::newRow("sans argument") << QString() << QString();
        QTest::newRow("fichier relatif") << QStringLiteral("lot.pdf") << QStringLiteral("C:\\courant\\lot.pdf");
        // A quoted argument that is resolved is quoted again, since the absolute form may hold
        // blanks.
        QTest::newRow("blancs, cité à nouveau") << QStringLiteral("\"lot de juin.pdf\"")
                                                << QStringLiteral("\"C:\\courant\\lot de juin.pdf\"");
        // A "vandril;" prefix is kept and only the path after it is resolved; the next row does
        // the same for the capital, blank-separated form.
        QTest::newRow("lot relatif") << QStringLiteral("vandril;lots\\lot.csv")
                                     << QStringLiteral("vandril;C:\\courant\\lots\\lot.csv");
        QTest::newRow("lot en capitales") << QStringLiteral("\"VANDRIL lots\\lot.csv\"")
                                          << QStringLiteral("\"VANDRIL C:\\courant\\lots\\lot.csv\"");
        // The final marker is left alone, even though the stub reports a file of that name.
        QTest::newRow("marqueur final") << QStringLiteral("lot.pdf proxifie")
                                        << QStringLiteral("C:\\courant\\lot.pdf proxifie");
        QTest::newRow("marqueur seul, même nommant un fichier") << QStringLiteral("proxifie")
                                                                << QStringLiteral("proxifie");
        // Nothing changes: the tail exactly as received, its quoting included.
        QTest::newRow("absent") << QStringLiteral("\"absent.pdf\"   x") << QStringLiteral("\"absent.pdf\"   x");
        // An absolute path and an empty quoted pair leave the tail untouched.
        QTest::newRow("absolu") << QStringLiteral("C:\\lot.pdf \"\"") << QStringLiteral("C:\\lot.pdf \"\"");
        // A prefix with nothing after it stays as it is.
        QTest::newRow("préfixe seul") << QStringLiteral("vandril;") << QStringLiteral("vandril;");
    }

    // Paths relative to the launcher's folder become absolute (mended: Zomek
    // read them in its own folder); anything else goes on as received.
    void argumentsAbsolus()
    {
        QFETCH(QString, queue);
        QFETCH(QString, attendue);
        // Stands in for the file system: returns an absolute path for the four listed names and
        // nullopt for any other. "proxifie" is listed so that its row shows the marker is skipped
        // by rule, not because no file has that name.
        const auto existant = [](std::u16string_view relatif) -> std::optional<std::u16string> {
            const QString nom = QString::fromStdU16String(std::u16string(relatif));
            if (!QStringList{QStringLiteral("lot.pdf"), QStringLiteral("lot de juin.pdf"), QStringLiteral("lots\\lot.csv"),
                             QStringLiteral("proxifie")}
                     .contains(nom))
                return std::nullopt;
            return u"C:\\courant\\" + std::u16string(relatif);
        };
        // The absolute-path rule is passed in, so "C:\lot.pdf" counts as absolute here.
        QCOMPARE(qs(CoeurLanceur::argumentsAbsolus(u16(queue), CoeurLanceur::estCheminAbsoluWindows, existant)),
                 attendue);
    }

    // memeFichier takes two pairs and matches only when both members are equal.
    void identite()
    {
        QVERIFY(CoeurLanceur::memeFichier({1, 2}, {1, 2}));
        QVERIFY(!CoeurLanceur::memeFichier({1, 2}, {1, 3}));
        QVERIFY(!CoeurLanceur::memeFichier({1, 2}, {2, 2}));
        // Both halves of a Windows file index count.
        QVERIFY(!CoeurLanceur::memeFichier({1, 0x100000002ull}, {1, 0x2ull}));
    }
};

// Runs the table class with the same command line and returns QTest::qExec's result, which is
// non-zero when any test fails.
int testerCoeurLanceur(int argc, char* argv[])
{
    TestCoeurLanceur test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_CoeurLanceur.moc"

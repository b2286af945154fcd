/*
 * Runs a program under strace to record the calls that write bytes or make, rename, sync or remove
 * names, parses that journal, and replays the calls onto a simulated disk to tell whether a file's
 * bytes and names were synced. lanceur checks that strace can trace here and returns the command
 * prefix to run the program with. lire turns the journal into m_appels, joining calls that strace
 * split across threads. rejouer feeds those calls in journal order to appliquer, which keeps each
 * Disque's files, names, folders, per-thread descriptors and per-folder pending entries. durable
 * and retraitDurable then read that Disque, so lire must succeed before any replay.
 */
#include "AppelsSysteme.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <climits>

namespace
{
// Every call that moves bytes to a file or a connection, or makes, renames,
// syncs or removes a name. "?": a name this machine's system lacks is left out.
const char* const APPELS_SUIVIS = "trace=?open,?openat,?creat,?write,?writev,?pwrite64,?pwritev,?pwritev2,?sendto,"
                                  "?sendmsg,?sendmmsg,?fsync,?fdatasync,?ftruncate,?fallocate,?link,?linkat,"
                                  "?rename,?renameat,?renameat2,?unlink,?unlinkat,?rmdir,?mkdir,?mkdirat";

// The bytes each write keeps in the journal: enough for a settings file.
constexpr int OCTETS_MONTRES = 4096;

// "5</chemin>", "AT_FDCWD</chemin>", "4</d/#12>(deleted)": the descriptor's
// number (-100 for AT_FDCWD), what it names, and whether that is gone.
struct Decoration
{
    // Stays -1, and valide stays false, when the text has no '<' or its prefix is not a number;
    // callers test valide before trusting numero.
    int numero = -1;
    QString nom;
    bool supprime = false;
    bool valide = false;
};

// Example: for "4</d/#12>(deleted)", ouvrant is 1 and fermant is 8, giving numero 4, nom "/d/#12"
// and supprime true. lastIndexOf keeps a '>' inside the name, as in "TCP:[a->b]", as part of nom.
Decoration decoration(const QString& texte)
{
    Decoration d;
    const qsizetype ouvrant = texte.indexOf(QLatin1Char('<'));
    const qsizetype fermant = texte.lastIndexOf(QLatin1Char('>'));
    // A text that starts with '<' or has no '<' at all, such as a plain return "3" or "-1 ENOENT",
    // is not a decoration.
    if (ouvrant <= 0 || fermant <= ouvrant)
        return d;
    const QString numero = texte.left(ouvrant).trimmed();
    bool ok = false;
    d.numero = numero == QLatin1String("AT_FDCWD") ? -100 : numero.toInt(&ok);
    if (numero != QLatin1String("AT_FDCWD") && !ok)
        return d;
    d.nom = texte.mid(ouvrant + 1, fermant - ouvrant - 1);
    // Only the text after the last '>' is searched, so a name that itself contains "(deleted)" is
    // not taken as gone.
    d.supprime = texte.mid(fermant + 1).contains(QLatin1String("(deleted)"));
    d.valide = true;
    return d;
}

// A quoted argument as bytes, strace's escapes undone.
QByteArray chaine(const QString& argument)
{
    QByteArray octets;
    qsizetype i = argument.indexOf(QLatin1Char('"'));
    if (i < 0)
        return octets;
    for (++i; i < argument.size(); ++i) {
        // The journal is read as Latin-1, so each character maps back to exactly one byte.
        const char c = argument.at(i).toLatin1();
        if (c == '"')
            break;
        // A backslash that ends the argument is kept as a literal byte.
        if (c != '\\' || i + 1 >= argument.size()) {
            octets += c;
            continue;
        }
        const char suite = argument.at(++i).toLatin1();
        switch (suite) {
        case 'n': octets += '\n'; break;
        case 't': octets += '\t'; break;
        case 'r': octets += '\r'; break;
        case 'v': octets += '\v'; break;
        case 'f': octets += '\f'; break;
        case 'x': {
            // Exactly two characters are read as hex and skipped, so "\x0a" gives byte 10; the
            // loop's ++i then moves past them.
            const QString hexa = argument.mid(i + 1, 2);
            octets += char(hexa.toInt(nullptr, 16));
            i += 2;
            break;
        }
        default:
            // Up to three octal digits, starting at the digit after the backslash: "\012" gives
            // 10. The --i makes up for the loop's own ++i after the while has stepped past the
            // last digit.
            if (suite >= '0' && suite <= '7') {
                int valeur = 0;
                int chiffres = 0;
                while (chiffres < 3 && i < argument.size() && argument.at(i) >= QLatin1Char('0')
                       && argument.at(i) <= QLatin1Char('7')) {
                    valeur = valeur * 8 + (argument.at(i).toLatin1() - '0');
                    ++i;
                    ++chiffres;
                }
                --i;
                octets += char(valeur);
            } else {
                // Any other escaped character, such as \" or \\, stands for itself.
                octets += suite;
            }
        }
    }
    return octets;
}

// The arguments of "nom(a, b, c) = r" cut at the top-level commas, and what
// follows the closing parenthesis.
bool decouper(const QString& texte, QString& nom, QStringList& arguments, QString& retour)
{
    const qsizetype ouvrant = texte.indexOf(QLatin1Char('('));
    // A '(' at position 0 means there is no call name before it.
    if (ouvrant <= 0)
        return false;
    nom = texte.left(ouvrant);
    int profondeur = 0;
    bool dansChaine = false;
    QString courant;
    for (qsizetype i = ouvrant + 1; i < texte.size(); ++i) {
        const QChar c = texte.at(i);
        // Quoted text is copied whole, escapes included, so its commas and brackets never split an
        // argument.
        if (dansChaine) {
            courant += c;
            if (c == QLatin1Char('\\') && i + 1 < texte.size())
                courant += texte.at(++i);
            else if (c == QLatin1Char('"'))
                dansChaine = false;
            continue;
        }
        if (c == QLatin1Char('"')) {
            dansChaine = true;
            courant += c;
            continue;
        }
        // A descriptor's decoration: up to its '>' outside brackets ("TCP:[a->b]").
        if (c == QLatin1Char('<') && i > 0 && (texte.at(i - 1).isLetterOrNumber() || texte.at(i - 1) == u'_')) {
            int crochets = 0;
            for (; i < texte.size(); ++i) {
                const QChar d = texte.at(i);
                courant += d;
                if (d == QLatin1Char('['))
                    ++crochets;
                else if (d == QLatin1Char(']'))
                    --crochets;
                else if (d == QLatin1Char('>') && crochets <= 0)
                    break;
            }
            continue;
        }
        // Nesting depth of flag sets, arrays and structs such as "[{iov_base=...}]", so that their
        // inner commas do not split arguments.
        if (c == QLatin1Char('(') || c == QLatin1Char('[') || c == QLatin1Char('{')) {
            ++profondeur;
        } else if (c == QLatin1Char(')') || c == QLatin1Char(']') || c == QLatin1Char('}')) {
            // The ')' at depth zero closes the call; the argument being built is the last one.
            if (profondeur == 0 && c == QLatin1Char(')')) {
                arguments << courant.trimmed();
                // "nom()" would otherwise give a single empty argument.
                if (arguments.size() == 1 && arguments.first().isEmpty())
                    arguments.clear();
                const QString reste = texte.mid(i + 1).trimmed();
                // For "nom(a) = 5" the rest is "= 5" and retour becomes "5"; "-1 ENOENT (...)" is
                // kept whole. A line that never reaches its closing ')' returns false.
                retour = reste.startsWith(QLatin1Char('=')) ? reste.mid(1).trimmed() : reste;
                return true;
            }
            --profondeur;
        } else if (c == QLatin1Char(',') && profondeur == 0) {
            arguments << courant.trimmed();
            courant.clear();
            continue;
        }
        courant += c;
    }
    return false;
}

bool estEcriture(const QString& nom)
{
    // The same write and send names that APPELS_SUIVIS traces; their first argument is the
    // descriptor.
    return nom == QLatin1String("write") || nom == QLatin1String("writev") || nom == QLatin1String("pwrite64")
           || nom == QLatin1String("pwritev") || nom == QLatin1String("pwritev2") || nom == QLatin1String("sendto")
           || nom == QLatin1String("sendmsg") || nom == QLatin1String("sendmmsg");
}

bool estRenommage(const QString& nom)
{
    return nom == QLatin1String("rename") || nom == QLatin1String("renameat") || nom == QLatin1String("renameat2");
}

QString parent(const QString& chemin)
{
    // "/a/b" gives "/a"; "/a", and a name with no '/', give "/".
    const qsizetype barre = chemin.lastIndexOf(QLatin1Char('/'));
    return barre <= 0 ? QStringLiteral("/") : chemin.left(barre);
}

const QRegularExpression& descripteurDeProc()
{
    // Matches a name given through a descriptor, such as "/proc/self/fd/7"; linkat uses it to
    // reach an O_TMPFILE file by its number.
    static const QRegularExpression forme(QStringLiteral("^/proc/self/fd/(\\d+)$"));
    return forme;
}
} // namespace

QStringList AppelsSysteme::lanceur(const QString& journal, QString* raison)
{
    // On failure raison is always written, so callers must pass a non-null pointer.
    const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
    if (strace.isEmpty()) {
        *raison = QStringLiteral("strace absent (scripts/install-deps.sh l'installe)");
        return {};
    }
    // ptrace may be refused (a container without it): tried once.
    QProcess essai;
    // A trial trace of "true" into /dev/null, waited for up to 60 seconds; any failure, including
    // ptrace being refused, ends the attempt with strace's error text.
    essai.start(strace, {QStringLiteral("-f"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                         QStringLiteral("true")});
    if (!essai.waitForFinished(60000) || essai.exitStatus() != QProcess::NormalExit || essai.exitCode() != 0) {
        *raison = QStringLiteral("strace ne peut pas suivre un processus ici : ")
                  + QString::fromLocal8Bit(essai.readAllStandardError()).trimmed();
        return {};
    }
    // -f prefixes each line with a pid, and -tt with a time, both required by lire's pattern. -yy
    // prints the paths and socket addresses that decoration reads, and -s keeps up to
    // OCTETS_MONTRES bytes of each buffer.
    return {strace,
            QStringLiteral("-f"),
            QStringLiteral("-yy"),
            QStringLiteral("-tt"),
            QStringLiteral("-s"),
            QString::number(OCTETS_MONTRES),
            QStringLiteral("-e"),
            QString::fromLatin1(APPELS_SUIVIS),
            QStringLiteral("-o"),
            journal};
}

bool AppelsSysteme::lire(const QString& journal, const QString& dossierCourant, QString* erreur)
{
    // Earlier calls are dropped, and dossierCourant becomes the base for relative paths in
    // resoudre.
    m_appels.clear();
    m_dossierCourant = dossierCourant;
    QFile fichier(journal);
    if (!fichier.open(QIODevice::ReadOnly)) {
        *erreur = QStringLiteral("journal illisible : ") + journal;
        return false;
    }
    // Pid, time and call. Lines that do not match are skipped but still counted, so debut and fin
    // are the journal's 1-based line numbers.
    static const QRegularExpression forme(QStringLiteral("^(\\d+)\\s+(\\d\\d:\\d\\d:\\d\\d\\.\\d+)\\s+(.*)$"));
    static const QRegularExpression reprise(QStringLiteral("^<\\.\\.\\. (\\w+) resumed>(.*)$"));
    const QString suspendu = QStringLiteral(" <unfinished ...>");
    struct Entame
    {
        QString texte;
        int ligne = 0;
    };
    QHash<qint64, Entame> entames;
    int numero = 0;
    while (!fichier.atEnd()) {
        const QString ligne = QString::fromLatin1(fichier.readLine()).trimmed();
        ++numero;
        const QRegularExpressionMatch m = forme.match(ligne);
        if (!m.hasMatch())
            continue;
        const qint64 fil = m.captured(1).toLongLong();
        QString texte = m.captured(3);
        int debut = numero;
        // Signal lines ("---") and exit lines ("+++") are not calls.
        if (texte.startsWith(QLatin1String("---")) || texte.startsWith(QLatin1String("+++")))
            continue;
        // When threads interleave, "write(3</f>, \"ab\", 2 <unfinished ...>" is later followed by
        // "<... write resumed>) = 2"; the head is held per pid and joined into "write(3</f>,
        // \"ab\", 2) = 2", with debut at the first line and fin at the second.
        if (texte.endsWith(suspendu)) {
            entames.insert(fil, {texte.chopped(suspendu.size()), numero});
            continue;
        }
        const QRegularExpressionMatch r = reprise.match(texte);
        if (r.hasMatch()) {
            const Entame entame = entames.take(fil);
            // A resume whose head was never seen gives an empty default and is dropped.
            if (entame.texte.isEmpty())
                continue;
            texte = entame.texte + r.captured(2);
            debut = entame.ligne;
        }
        Appel appel;
        if (!decouper(texte, appel.nom, appel.arguments, appel.retour))
            continue;
        appel.fil = fil;
        appel.debut = debut;
        appel.fin = numero;
        // A return starting with '-' (such as "-1 EACCES") or '?' (no result known) marks a failed
        // call, which appliquer ignores.
        appel.reussi = !appel.retour.startsWith(QLatin1Char('-')) && !appel.retour.startsWith(QLatin1Char('?'));
        // Only the time and the first 400 characters are kept, for messages.
        appel.ligne = m.captured(2) + QLatin1Char(' ') + texte.left(400);
        m_appels.append(appel);
    }
    if (m_appels.isEmpty()) {
        *erreur = QStringLiteral("aucun appel dans ") + journal;
        return false;
    }
    return true;
}

int AppelsSysteme::indiceMarque(const QByteArray& marque, int depuis) const
{
    // A negative depuis starts at 0. For vector writes, chaine reads only the first quoted buffer
    // in the list.
    for (int i = qMax(0, depuis); i < m_appels.size(); ++i) {
        const Appel& appel = m_appels.at(i);
        if (estEcriture(appel.nom) && appel.arguments.size() > 1 && chaine(appel.arguments.at(1)).contains(marque))
            return i;
    }
    return -1;
}

bool AppelsSysteme::versReseau(const Appel& appel)
{
    // True when the descriptor's decoration names a TCP socket, which -yy prints as "TCP:[...]".
    return estEcriture(appel.nom) && !appel.arguments.isEmpty()
           && decoration(appel.arguments.first()).nom.startsWith(QLatin1String("TCP"));
}

QString AppelsSysteme::resoudre(const QString& dossier, const QString& chemin) const
{
    if (chemin.startsWith(QLatin1Char('/')))
        return QDir::cleanPath(chemin);
    // Example: dossier "/t" and chemin "a/../b" give "/t/b"; an empty dossier falls back to the
    // folder given to lire.
    return QDir::cleanPath((dossier.isEmpty() ? m_dossierCourant : dossier) + QLatin1Char('/') + chemin);
}

// The path argument at `indiceChemin`, relative to the folder descriptor at
// `indiceDossier` (-1: the current folder).
QString AppelsSysteme::cheminArgument(const Appel& appel, int indiceDossier, int indiceChemin) const
{
    // An indiceDossier past the end yields an empty folder through value(), which also falls back
    // to the current folder.
    if (indiceChemin >= appel.arguments.size())
        return QString();
    const QString dossier = indiceDossier >= 0 ? decoration(appel.arguments.value(indiceDossier)).nom : QString();
    return resoudre(dossier, QString::fromLatin1(chaine(appel.arguments.at(indiceChemin))));
}

QString AppelsSysteme::cheminCree(const Appel& appel) const
{
    const QString& n = appel.nom;
    // For the two-folder forms, the new name is (new folder descriptor, new path) at arguments 2
    // and 3.
    if (n == QLatin1String("linkat") || n == QLatin1String("renameat") || n == QLatin1String("renameat2"))
        return cheminArgument(appel, 2, 3);
    if (n == QLatin1String("link") || n == QLatin1String("rename"))
        return cheminArgument(appel, -1, 1);
    if (n == QLatin1String("mkdir"))
        return cheminArgument(appel, -1, 0);
    if (n == QLatin1String("mkdirat"))
        return cheminArgument(appel, 0, 1);
    // The created name comes from the returned descriptor's decoration, already absolute, rather
    // than from the path argument; a "(deleted)" result, such as an O_TMPFILE, yields no name.
    if ((n == QLatin1String("openat") || n == QLatin1String("open")) && appel.reussi
        && appel.arguments.value(n == QLatin1String("openat") ? 2 : 1).contains(QLatin1String("O_CREAT"))) {
        const Decoration d = decoration(appel.retour);
        return d.supprime ? QString() : d.nom;
    }
    return QString();
}

QString AppelsSysteme::cheminRetire(const Appel& appel) const
{
    const QString& n = appel.nom;
    // The old name of a rename counts as removed, so a rename both removes and creates a name.
    if (n == QLatin1String("unlink") || n == QLatin1String("rmdir") || n == QLatin1String("rename"))
        return cheminArgument(appel, -1, 0);
    if (n == QLatin1String("unlinkat") || n == QLatin1String("renameat") || n == QLatin1String("renameat2"))
        return cheminArgument(appel, 0, 1);
    return QString();
}

QString AppelsSysteme::cheminEcrit(const Appel& appel) const
{
    if (!estEcriture(appel.nom) || appel.arguments.isEmpty())
        return QString();
    const Decoration d = decoration(appel.arguments.first());
    // Only absolute names count, so sockets and pipes, whose decorations are like "TCP:[...]" or
    // "pipe:[...]", give an empty result.
    return d.nom.startsWith(QLatin1Char('/')) ? d.nom : QString();
}

QString AppelsSysteme::cheminSynchronise(const Appel& appel) const
{
    if ((appel.nom != QLatin1String("fsync") && appel.nom != QLatin1String("fdatasync")) || appel.arguments.isEmpty())
        return QString();
    const Decoration d = decoration(appel.arguments.first());
    return d.nom.startsWith(QLatin1Char('/')) ? d.nom : QString();
}

int AppelsSysteme::Disque::nouveauFichier()
{
    // Files are only appended, so an index stays valid for the Disque's life and several names may
    // share one after a link.
    m_fichiers.append(Fichier());
    return int(m_fichiers.size() - 1);
}

int AppelsSysteme::Disque::fichierDe(const QString& nom)
{
    // O_TMPFILE names take precedence over ordinary ones.
    if (const auto anonyme = m_anonymes.constFind(nom); anonyme != m_anonymes.constEnd())
        return anonyme.value();
    // Not seen before: a file older than the journal, whole on the disk.
    if (!m_noms.contains(nom))
        m_noms.insert(nom, nouveauFichier());
    return m_noms.value(nom);
}

void AppelsSysteme::Disque::changerEntree(const QString& chemin)
{
    // The name stays pending in its parent folder until an fsync on that folder clears the
    // folder's whole set.
    m_enAttente[parent(chemin)].insert(chemin);
}

QByteArray AppelsSysteme::Disque::ecrit(const QString& chemin) const
{
    const int f = fichier(chemin);
    // Bytes gathered by appliquer since the last O_TRUNC; empty when fichier finds no file.
    return f < 0 ? QByteArray() : m_fichiers.at(f).octets;
}

// Checks run in order: the file is known, its bytes are synced, then every entry up the path. For
// "/t/a/f", that is "/t/a/f" in "/t/a", then "/t/a" in "/t", then "/t" in "/".
bool AppelsSysteme::Disque::durable(const QString& chemin, QString* raison) const
{
    const auto dire = [raison](const QString& texte) {
        if (raison)
            *raison = texte;
        return false;
    };
    const int f = fichier(chemin);
    if (f < 0)
        return dire(chemin + QStringLiteral(" : absent"));
    if (m_fichiers.at(f).sale)
        return dire(chemin + QStringLiteral(" : octets non synchronisés"));
    // parent("/t") is "/", so the walk ends at the root.
    for (QString nom = chemin; nom != QLatin1String("/");) {
        const QString dossier = parent(nom);
        if (m_enAttente.value(dossier).contains(nom))
            return dire(chemin + QStringLiteral(" : l'entrée ") + nom + QStringLiteral(" n'est pas synchronisée dans ")
                        + dossier);
        nom = dossier;
    }
    return true;
}

bool AppelsSysteme::Disque::retraitDurable(const QString& chemin, QString* raison) const
{
    const auto dire = [raison](const QString& texte) {
        if (raison)
            *raison = texte;
        return false;
    };
    // A removal is durable only once the name is gone and its parent folder was synced after the
    // removal.
    if (existe(chemin))
        return dire(chemin + QStringLiteral(" : présent"));
    if (m_enAttente.value(parent(chemin)).contains(chemin))
        return dire(chemin + QStringLiteral(" : retrait non synchronisé dans ") + parent(chemin));
    return true;
}

void AppelsSysteme::appliquer(Disque& d, const Appel& a) const
{
    // Failed calls changed nothing on disk.
    if (!a.reussi)
        return;
    const QString& n = a.nom;
    if (n == QLatin1String("openat") || n == QLatin1String("open") || n == QLatin1String("creat")) {
        // creat has no flags argument and behaves as O_CREAT|O_TRUNC.
        const QString drapeaux = n == QLatin1String("openat") ? a.arguments.value(2)
                                 : n == QLatin1String("open") ? a.arguments.value(1)
                                                              : QStringLiteral("O_CREAT|O_TRUNC");
        const Decoration ouvert = decoration(a.retour);
        if (!ouvert.valide)
            return;
        // Descriptor numbers are kept per traced pid so a later link through /proc/self/fd/N finds
        // the name.
        d.m_descripteurs[a.fil].insert(ouvert.numero, ouvert.nom);
        if (drapeaux.contains(QLatin1String("O_TMPFILE"))) {
            // The returned name maps to a fresh file in m_anonymes, not m_noms, so it has no
            // directory entry until linked.
            d.m_anonymes.insert(ouvert.nom, d.nouveauFichier());
            return;
        }
        if (drapeaux.contains(QLatin1String("O_DIRECTORY"))) {
            d.m_dossiers.insert(ouvert.nom);
            return;
        }
        // Sockets, pipes and already deleted names are not tracked.
        if (!ouvert.nom.startsWith(QLatin1Char('/')) || ouvert.supprime)
            return;
        // Read before fichierDe, which adds the name: only a name new to the replay and opened
        // with O_CREAT becomes a pending entry.
        const bool connu = d.m_noms.contains(ouvert.nom);
        const int f = d.fichierDe(ouvert.nom);
        if (drapeaux.contains(QLatin1String("O_CREAT")) && !connu)
            d.changerEntree(ouvert.nom);
        if (drapeaux.contains(QLatin1String("O_TRUNC"))) {
            // Truncation drops the bytes and leaves the file unsynced.
            d.m_fichiers[f].sale = true;
            d.m_fichiers[f].octets.clear();
        }
        return;
    }
    if (estEcriture(n) || n == QLatin1String("ftruncate") || n == QLatin1String("fallocate")) {
        const Decoration cible = decoration(a.arguments.value(0));
        const bool anonyme = d.m_anonymes.contains(cible.nom);
        // A deleted name is still written to when it is an O_TMPFILE.
        if (!cible.valide || !cible.nom.startsWith(QLatin1Char('/')) || (cible.supprime && !anonyme))
            return;
        d.m_descripteurs[a.fil].insert(cible.numero, cible.nom);
        const int f = d.fichierDe(cible.nom);
        d.m_fichiers[f].sale = true;
        // Only write and pwrite64 add bytes, appended in order with offsets ignored, and only
        // while the file holds under 1 << 20 = 1048576 bytes; the other calls just mark it
        // unsynced.
        if ((n == QLatin1String("write") || n == QLatin1String("pwrite64")) && d.m_fichiers[f].octets.size() < (1 << 20))
            d.m_fichiers[f].octets += chaine(a.arguments.value(1));
        return;
    }
    if (n == QLatin1String("fsync") || n == QLatin1String("fdatasync")) {
        const Decoration cible = decoration(a.arguments.value(0));
        if (!cible.valide)
            return;
        // A folder's names, or a file's bytes: whichever it is.
        d.m_enAttente.remove(cible.nom);
        // fsync on a name never seen before does not create a file for it.
        if (d.m_anonymes.contains(cible.nom) || (!cible.supprime && d.m_noms.contains(cible.nom)))
            d.m_fichiers[d.fichierDe(cible.nom)].sale = false;
        return;
    }
    if (n == QLatin1String("linkat") || n == QLatin1String("link")) {
        const QString source = QString::fromLatin1(chaine(a.arguments.value(n == QLatin1String("link") ? 0 : 1)));
        int f = -1;
        const QRegularExpressionMatch proc = descripteurDeProc().match(source);
        // The source is either a descriptor of this pid, recorded at open or write, or a path; an
        // unrecorded descriptor makes the call a no-op.
        if (proc.hasMatch()) {
            const QString nomme = d.m_descripteurs.value(a.fil).value(proc.captured(1).toInt());
            if (nomme.isEmpty())
                return;
            f = d.fichierDe(nomme);
        } else {
            f = d.fichierDe(n == QLatin1String("link") ? cheminArgument(a, -1, 0) : cheminArgument(a, 0, 1));
        }
        const QString cree = cheminCree(a);
        // The new name shares the source's file index, so the bytes and the synced state are
        // shared, and the name waits on its parent's sync.
        d.m_noms.insert(cree, f);
        d.changerEntree(cree);
        return;
    }
    if (estRenommage(n)) {
        const QString ancien = cheminRetire(a);
        const QString nouveau = cheminCree(a);
        if (d.m_dossiers.contains(ancien)) {
            // A folder: every name under it goes along.
            const QString prefixe = ancien + QLatin1Char('/');
            // Example: renaming "/t/d" to "/t/e" maps "/t/d/f" to "/t/e/f" with the same file
            // index. The moved names are kept aside and inserted after the loop, so the loop never
            // meets them.
            QHash<QString, int> deplaces;
            for (auto it = d.m_noms.begin(); it != d.m_noms.end();) {
                if (it.key().startsWith(prefixe)) {
                    deplaces.insert(nouveau + it.key().mid(ancien.size()), it.value());
                    it = d.m_noms.erase(it);
                } else {
                    ++it;
                }
            }
            d.m_noms.insert(deplaces);
            d.m_dossiers.remove(ancien);
            d.m_dossiers.insert(nouveau);
        } else {
            const int f = d.fichierDe(ancien);
            d.m_noms.remove(ancien);
            d.m_noms.insert(nouveau, f);
        }
        // The old and new names both wait on their parents' sync.
        d.changerEntree(ancien);
        d.changerEntree(nouveau);
        return;
    }
    if (n == QLatin1String("unlink") || n == QLatin1String("unlinkat") || n == QLatin1String("rmdir")) {
        const QString retire = cheminRetire(a);
        d.m_noms.remove(retire);
        // The folder is forgotten for rmdir, or for unlinkat with AT_REMOVEDIR in its third
        // argument.
        if (n == QLatin1String("rmdir") || a.arguments.value(2).contains(QLatin1String("AT_REMOVEDIR")))
            d.m_dossiers.remove(retire);
        d.changerEntree(retire);
        return;
    }
    if (n == QLatin1String("mkdir") || n == QLatin1String("mkdirat")) {
        const QString cree = cheminCree(a);
        d.m_dossiers.insert(cree);
        d.changerEntree(cree);
    }
}

AppelsSysteme::Disque AppelsSysteme::rejouer(int jusquALaLigne) const
{
    Disque disque;
    // In the order the calls ended: the journal's.
    for (const Appel& appel : m_appels) {
        // Calls are applied only while they ended before the given line; the break relies on
        // m_appels being in line order.
        if (appel.fin >= jusquALaLigne)
            break;
        appliquer(disque, appel);
    }
    return disque;
}

AppelsSysteme::Disque AppelsSysteme::disqueAvant(int indice) const
{
    // Replays only the calls that ended before call indice started, so calls still in flight on
    // other threads are left out.
    return rejouer(m_appels.at(indice).debut);
}

AppelsSysteme::Disque AppelsSysteme::disqueFinal() const
{
    // INT_MAX lets every recorded call be applied.
    return rejouer(INT_MAX);
}

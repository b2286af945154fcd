#pragma once

#include <QRegularExpression>
#include <QString>
#include <QStringList>

class QTextCodec;

// Stateless text functions shared by every layer. Every character test here has
// the ASCII meaning: "white space" is blank, tab, LF, VT, FF and CR only, and a
// word character is an ASCII letter, an ASCII digit or "_".

// The process-wide ISO-8859-15 codec (characters outside it encode as "?").
QTextCodec* codecLatin9();

// Negative, zero or positive as a is lower than, equal to or higher than b
// ("1.10" > "1.9", "2.4.5" < "2.4.5.0"); non-numeric parts compare as text.
int comparerVersions(const QString& a, const QString& b);

// Edit distance over UTF-16 code units; with transpositions, two adjacent
// characters swapped count as one edit (optimal string alignment).
int distanceDamerauLevenshtein(const QString& a, const QString& b, bool transpositions);

// 0 when b is empty, else 100 * (1 - distance / longer length).
double similarite(const QString& a, const QString& b, bool transpositions);

// Contact details: an empty result means the text is not acceptable.
// type 0: telephone, 1: telephone with completion of a leading 0, 2: e-mail;
// any other type gives the text unchanged.
QString normaliserCoordonnee(const QString& texte, int type);
QString verifierEmail(const QString& texte);
QString normaliserTelephone(const QString& texte, bool completer);

// Folding and cleaning.
QString supprimerAccents(const QString& texte);
QString cleComparaison(const QString& texte);
QString supprimerEspaces(const QString& texte);
QString supprimerTirets(const QString& texte);
QString supprimerCaracteresInterdits(const QString& texte);
QString nettoyerNomFichier(const QString& texte);
QString remplacerCaracteresXml(const QString& texte);

// Characters that change how a text is laid out rather than what it says:
// the C0 and C1 controls with DEL, the line and paragraph separators, and
// the marks, embeddings, overrides and isolates of bidirectional text
// (U+202E shows "fdp.exe" as "exe.pdf"). Texts from outside (the names of
// received files) must not carry them into a file name or a trace line.
bool estCaractereDeControle(char16_t c);
// Each such character replaced by `remplacement`.
QString remplacerCaracteresDeControle(const QString& texte, QChar remplacement);
// Each such character written visibly, so that the text stays on one line
// and reads as it is: a backslash followed by "n", "r" or "t" for line feed,
// carriage return and tab, by "u" and four upper-case hexadecimal digits for
// the others (ESC as backslash "u001B"). Other characters are kept.
QString echapperCaracteresDeControle(const QString& texte);

// Formatting and splitting.
QString tailleLisible(quint64 octets);
QString couperEnLignes(const QString& texte, int longueur);
QString encoderUrl(const QString& texte);
QStringList decouperAvecGuillemets(const QString& texte, const QRegularExpression& separateur);

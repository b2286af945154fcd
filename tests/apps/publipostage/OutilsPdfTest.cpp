/*
 * Reads back written PDFs through outside tools so the tests can check them. Poppler's Qt frontend
 * opens the file in process for page sizes, orientations, words and form fields, while qpdf,
 * pdftotext and pdfimages run as child processes whose standard output is parsed. The qpdf object
 * map is fetched once with objets(), then passed to valeur(), referencesManquantes() and
 * plusGrandNumero(), which only read it. A tool that fails gives an empty list, map or object, not
 * an error.
 */
#include "OutilsPdfTest.h"

#include <poppler-form.h>
#include <poppler-qt6.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>

#include <memory>

namespace OutilsPdfTest
{
namespace
{
// Returns only the program's standard output, whatever its exit code; standard error is never
// read. A program still running after 120 seconds, or one that does not start, gives an empty
// array, which the JSON callers then turn into empty objects.
QByteArray lancer(const QString& programme, const QStringList& arguments)
{
    QProcess processus;
    processus.start(programme, arguments);
    if (!processus.waitForFinished(120000))
        return QByteArray();
    return processus.readAllStandardOutput();
}

// Walks the value depth first and keeps, duplicates included, every string that is exactly "N G
// R"; numbers, booleans and object keys are never looked at. For example, {"/Parent":"4 0
// R","/Kids":["5 0 R","6 0 R"]} collects the three references.
void collecterReferences(const QJsonValue& valeur, QStringList& references)
{
    static const QRegularExpression reference(QStringLiteral("^\\d+ \\d+ R$"));
    if (valeur.isString()) {
        if (reference.match(valeur.toString()).hasMatch())
            references << valeur.toString();
    } else if (valeur.isArray()) {
        for (const QJsonValue& element : valeur.toArray())
            collecterReferences(element, references);
    } else if (valeur.isObject()) {
        for (const QJsonValue& element : valeur.toObject())
            collecterReferences(element, references);
    }
}
} // namespace

QList<PageLue> pages(const QString& chemin)
{
    QList<PageLue> resultat;
    const std::unique_ptr<Poppler::Document> document = Poppler::Document::load(chemin);
    if (!document)
        return resultat;
    for (int i = 0; i < document->numPages(); ++i) {
        const std::unique_ptr<Poppler::Page> page = document->page(i);
        // The words one by one: the frontend's whole-page text misses the
        // words of a rotated page.
        QStringList mots;
        // Joining with blanks and then simplifying collapses runs of blanks and trims the ends, so
        // the words "Page" and "1" read as "Page 1".
        for (const std::unique_ptr<Poppler::TextBox>& mot : page->textList())
            mots << mot->text();
        resultat << PageLue{page->pageSizeF(), int(page->orientation()), mots.join(u' ').simplified()};
    }
    return resultat;
}

// The "qpdf" key holds an array whose second element is the map of objects. Output with fewer than
// two elements, such as empty or unparsable output, gives an empty object.
QJsonObject objets(const QString& chemin)
{
    const QJsonDocument json = QJsonDocument::fromJson(
        lancer(QStringLiteral("qpdf"), {QStringLiteral("--json=2"), QStringLiteral("--json-key=qpdf"), chemin}));
    const QJsonArray qpdf = json.object().value(QStringLiteral("qpdf")).toArray();
    return qpdf.size() > 1 ? qpdf.at(1).toObject() : QJsonObject();
}

// A stream is stored as {"stream":{"dict":...}} and any other object as {"value":...}. An unknown
// reference, or a value that is not a dictionary, gives an empty object.
QJsonObject valeur(const QJsonObject& objets, const QString& reference)
{
    const QJsonObject objet = objets.value(QStringLiteral("obj:") + reference).toObject();
    if (objet.contains(QStringLiteral("stream")))
        return objet.value(QStringLiteral("stream")).toObject().value(QStringLiteral("dict")).toObject();
    return objet.value(QStringLiteral("value")).toObject();
}

// Values are scanned from every key, the trailer included. removeDuplicates keeps the first
// occurrence, so a missing "7 0 R" met twice is listed once.
QStringList referencesManquantes(const QJsonObject& objets)
{
    QStringList references;
    for (auto it = objets.constBegin(); it != objets.constEnd(); ++it)
        collecterReferences(it.value(), references);
    QStringList manquantes;
    for (const QString& reference : references)
        if (!objets.contains(QStringLiteral("obj:") + reference))
            manquantes << reference;
    manquantes.removeDuplicates();
    return manquantes;
}

// A key "obj:12 0 R" gives "12 0 R" after the prefix, and then "12" before the first blank.
// "trailer" is skipped, and an empty map gives 0.
int plusGrandNumero(const QJsonObject& objets)
{
    int plusGrand = 0;
    for (const QString& cle : objets.keys())
        if (cle.startsWith(QStringLiteral("obj:")))
            plusGrand = std::max(plusGrand, cle.mid(4).section(u' ', 0, 0).toInt());
    return plusGrand;
}

// The fields are keyed by full name and QMap::insert replaces the earlier value, so widgets
// sharing a name (radio buttons) keep the last one listed. A value that is not a string is written
// as compact JSON inside an array: null becomes "[null]".
QMap<QString, QString> champsQpdf(const QString& chemin)
{
    QMap<QString, QString> champs;
    const QJsonDocument json = QJsonDocument::fromJson(
        lancer(QStringLiteral("qpdf"), {QStringLiteral("--json=2"), QStringLiteral("--json-key=acroform"), chemin}));
    const QJsonArray liste =
        json.object().value(QStringLiteral("acroform")).toObject().value(QStringLiteral("fields")).toArray();
    for (const QJsonValue& champ : liste) {
        const QJsonObject objet = champ.toObject();
        const QJsonValue valeur = objet.value(QStringLiteral("value"));
        champs.insert(objet.value(QStringLiteral("fullname")).toString(),
                      valeur.isString() ? valeur.toString() : QString::fromUtf8(QJsonDocument(QJsonArray{valeur}).toJson(QJsonDocument::Compact)));
    }
    return champs;
}

// Fields are gathered page by page, so a name met again on a later page replaces the earlier
// value, except radio buttons, which get an index. A field that is neither text, button nor choice
// keeps an empty value.
QMap<QString, QString> champsPoppler(const QString& chemin)
{
    QMap<QString, QString> champs;
    const std::unique_ptr<Poppler::Document> document = Poppler::Document::load(chemin);
    if (!document)
        return champs;
    for (int i = 0; i < document->numPages(); ++i) {
        const std::unique_ptr<Poppler::Page> page = document->page(i);
        for (const std::unique_ptr<Poppler::FormField>& champ : page->formFields()) {
            QString nom = champ->fullyQualifiedName();
            QString valeur;
            if (const auto* texte = dynamic_cast<const Poppler::FormFieldText*>(champ.get())) {
                valeur = texte->text();
            } else if (const auto* bouton = dynamic_cast<const Poppler::FormFieldButton*>(champ.get())) {
                valeur = bouton->state() ? QStringLiteral("coché") : QStringLiteral("non coché");
                // A radio group has one widget per button: "name[k]", k from 0 in page order.
                if (bouton->buttonType() == Poppler::FormFieldButton::Radio) {
                    // Counts the indexes already taken for this name: the first radio widget of
                    // "choix_1" becomes "choix_1[0]" and the second "choix_1[1]". Check boxes keep
                    // their plain name.
                    int k = 0;
                    while (champs.contains(nom + u'[' + QString::number(k) + u']'))
                        ++k;
                    nom += u'[' + QString::number(k) + u']';
                }
            } else if (const auto* choix = dynamic_cast<const Poppler::FormFieldChoice*>(champ.get())) {
                QStringList choisis;
                // An index outside the list of choices adds an empty string, because QList::value
                // falls back to a default value.
                for (const int indice : choix->currentChoices())
                    choisis << choix->choices().value(indice);
                valeur = choisis.join(u',');
            }
            champs.insert(nom, valeur);
        }
    }
    return champs;
}

QString texte(const QString& chemin)
{
    // "-" makes pdftotext write to standard output. Simplifying turns line breaks and page breaks
    // into single blanks.
    return QString::fromUtf8(lancer(QStringLiteral("pdftotext"), {chemin, QStringLiteral("-")})).simplified();
}

QStringList listeImages(const QString& chemin)
{
    // Fewer than two lines of output, for example when pdfimages does not run, leave an empty list
    // after mid(2).
    QStringList lignes = QString::fromUtf8(lancer(QStringLiteral("pdfimages"), {QStringLiteral("-list"), chemin}))
                             .split(u'\n', Qt::SkipEmptyParts);
    // Two header lines: the column names and a rule.
    return lignes.mid(2);
}
} // namespace OutilsPdfTest

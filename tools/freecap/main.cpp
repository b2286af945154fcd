// freecapcon -f <freecap.xml> <program> "<'arg' 'arg' ... marker>"
//
// Exit codes: 0 the program was started, 1 bad command line, 2 unreadable or
// invalid configuration, 3 the program could not be started.
#include <QCoreApplication>
#include <QDomDocument>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTextStream>

namespace
{
// Splits the last argument: words in apostrophes (where \' is an apostrophe) or bare.
QStringList decouper(QString texte)
{
    if (texte.size() >= 2 && texte.startsWith(QLatin1Char('"')) && texte.endsWith(QLatin1Char('"')))
        texte = texte.mid(1, texte.size() - 2);
    QStringList mots;
    int i = 0;
    const int n = texte.size();
    while (i < n) {
        while (i < n && texte.at(i) == QLatin1Char(' '))
            ++i;
        if (i >= n)
            break;
        QString mot;
        if (texte.at(i) == QLatin1Char('\'')) {
            ++i;
            while (i < n && texte.at(i) != QLatin1Char('\'')) {
                if (texte.at(i) == QLatin1Char('\\') && i + 1 < n && texte.at(i + 1) == QLatin1Char('\''))
                    ++i;
                mot += texte.at(i++);
            }
            ++i;
        } else {
            while (i < n && texte.at(i) != QLatin1Char(' '))
                mot += texte.at(i++);
        }
        mots << mot;
    }
    return mots;
}

bool configurationValide(const QString& chemin)
{
    QFile fichier(chemin);
    if (!fichier.open(QIODevice::ReadOnly))
        return false;
    QDomDocument document;
    if (!document.setContent(&fichier))
        return false;
    const QDomElement serveur = document.documentElement().firstChildElement(QStringLiteral("sockschain"))
                                    .firstChildElement(QStringLiteral("server"));
    return document.documentElement().tagName() == QLatin1String("freecap") && !serveur.isNull();
}
} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments().mid(1);
    QTextStream erreurs(stderr);
    if (arguments.size() != 4 || arguments.at(0) != QLatin1String("-f")) {
        erreurs << "usage: freecapcon -f <freecap.xml> <programme> \"<arguments>\"\n";
        return 1;
    }
    // The client hands over its path in the original platform's form.
    QString configuration = arguments.at(1);
    configuration.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (!configurationValide(configuration)) {
        erreurs << "freecapcon: configuration illisible: " << configuration << "\n";
        return 2;
    }
    if (!QProcess::startDetached(arguments.at(2), decouper(arguments.at(3)))) {
        erreurs << "freecapcon: impossible de lancer " << arguments.at(2) << "\n";
        return 3;
    }
    return 0;
}

// The manifest format of MiseAJour: reading, writing and the variable table.
#include "services/MiseAJour.h"

#include "outils/CodeErreur.h"
#include "outils/ConfigurationQuorvane.h"
#include "outils/ExceptionsQuorvane.h"
#include "outils/OutilsXml.h"
#include "outils/Trace.h"
#include "services/MajAction.h"
#include "services/MajTelechargement.h"

#include <QCoreApplication>
#include <QDir>
#include <QDomDocument>
#include <QDomNamedNodeMap>
#include <QFileInfo>
#include <QSaveFile>
#include <QTextStream>

namespace
{
[[noreturn]] void leverFormat(const QString& chemin, const QString& message)
{
    // Throws a heap-allocated error holding FICHIER_LIRE, the file path, the message and the
    // method name, in the pointer form that sansException catches and deletes.
    throw new ExceptionsQuorvane(CodeErreur::FICHIER_LIRE,
                                 QStringList{chemin, message, QStringLiteral("MiseAJour::chargerXml")});
}
} // namespace

void MiseAJour::initialiserVariables()
{
    // Rebuilt from scratch on each call. %maj% is the cleaned path <repertoire>/maj, and the
    // constructor places the state file inside it.
    m_variables.clear();
    m_variables.insert(QStringLiteral("%clientcommonappdata%"), m_repertoire);
    m_variables.insert(QStringLiteral("%rep_config_user%"), ConfigurationQuorvane::getChemin(CONFIGURATION_UTILISATEUR));
    m_variables.insert(QStringLiteral("%maj%"),
                       QDir::cleanPath(QDir(m_repertoire).absoluteFilePath(QStringLiteral("maj"))));
    QStringList arguments;
    if (QCoreApplication::instance()) {
        // Each program argument is wrapped in double quotes and the results are joined with
        // spaces, e.g. the arguments a and b c give "a" "b c"; without an application object,
        // %args% and %rep_application% are empty.
        for (const QString& argument : QCoreApplication::arguments())
            arguments << QLatin1Char('"') + argument + QLatin1Char('"');
    }
    m_variables.insert(QStringLiteral("%args%"), arguments.join(QLatin1Char(' ')));
    m_variables.insert(QStringLiteral("%rep_courant%"), QDir::currentPath());
    m_variables.insert(QStringLiteral("%rep_application%"),
                       QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString());
}

void MiseAJour::chargerXml(const QString& chemin)
{
    // An empty path selects the state file. Downloads, actions and options are added to without
    // being cleared, so they accumulate unless the manager was reset first, as charger does.
    const QString fichier = chemin.isEmpty() ? m_cheminXml : chemin;
    const std::unique_ptr<QDomDocument> document = chargerDocumentXml(fichier);
    if (!document)
        leverFormat(fichier, QStringLiteral("Impossible de charger le fichier"));

    const QDomElement racine = document->documentElement();
    // The root tag is compared without regard to case; a missing maj child or version attribute
    // throws FICHIER_LIRE.
    if (racine.tagName().compare(QLatin1String("quorvane"), Qt::CaseInsensitive) != 0)
        leverFormat(fichier, QStringLiteral("Format non reconnu : le noeud principale n'est pas \"quorvane\""));
    const QDomElement maj = racine.firstChildElement(QStringLiteral("maj"));
    if (maj.isNull())
        leverFormat(fichier, QStringLiteral("Format non reconnu : pas de noeud MAJ"));
    if (!maj.hasAttribute(QStringLiteral("version")))
        leverFormat(fichier, QStringLiteral("Format non reconnu : version de la mise à jour manquante"));
    m_version = maj.attribute(QStringLiteral("version"));

    // A missing options element yields an empty attribute map; each attribute becomes an option,
    // replacing any existing value for that key.
    const QDomNamedNodeMap options = maj.firstChildElement(QStringLiteral("options")).attributes();
    for (int i = 0; i < options.count(); ++i) {
        const QDomAttr option = options.item(i).toAttr();
        m_options.insert(option.name(), option.value());
    }

    m_message.clear();
    // The message keeps its inner markup: each child node is serialized as text, without
    // indentation, into m_message through a text stream.
    for (QDomNode noeud = maj.firstChildElement(QStringLiteral("message")).firstChild(); !noeud.isNull();
         noeud = noeud.nextSibling()) {
        QTextStream flux(&m_message);
        noeud.save(flux, -1);
    }

    const QDomElement telechargements = maj.firstChildElement(QStringLiteral("telechargements"));
    for (QDomElement element = telechargements.firstChildElement(QStringLiteral("telechargement"));
         !element.isNull(); element = element.nextSiblingElement(QStringLiteral("telechargement"))) {
        // A telechargement lacking source or destination throws 802 from its constructor, and the
        // entries read before it stay in the list.
        m_telechargements.append(new MajTelechargement(element, m_url, &m_variables));
    }
    const QDomElement actions = maj.firstChildElement(QStringLiteral("actions"));
    for (QDomElement element = actions.firstChildElement(QStringLiteral("action")); !element.isNull();
         element = element.nextSiblingElement(QStringLiteral("action"))) {
        // Each action receives both versions and pointers to this manager's variable table and
        // download list.
        m_actions.append(new MajAction(m_versionCourante, m_version, element, &m_variables, &m_telechargements));
    }
}

void MiseAJour::sauverXml(const QString& chemin)
{
    const QString fichier = chemin.isEmpty() ? m_cheminXml : chemin;
    QDomDocument document;
    document.appendChild(document.createProcessingInstruction(QStringLiteral("xml"),
                                                              QStringLiteral("version=\"1.0\" encoding=\"UTF-8\"")));
    QDomElement racine = document.createElement(QStringLiteral("quorvane"));
    document.appendChild(racine);
    QDomElement maj = document.createElement(QStringLiteral("maj"));
    maj.setAttribute(QStringLiteral("version"), m_version);
    racine.appendChild(maj);

    QDomElement options = document.createElement(QStringLiteral("options"));
    for (auto it = m_options.cbegin(); it != m_options.cend(); ++it)
        options.setAttribute(it.key(), it.value());
    // source is always written from m_url after the other options, overriding any option of that
    // name.
    options.setAttribute(QStringLiteral("source"), m_url);
    maj.appendChild(options);

    QDomElement message = document.createElement(QStringLiteral("message"));
    QDomDocument notes;
    // The message text is reparsed inside a wrapper element so its markup is copied as nodes; if
    // it does not parse, the message element is left empty.
    notes.setContent(QStringLiteral("<message>") + m_message + QStringLiteral("</message>"));
    for (QDomNode noeud = notes.documentElement().firstChild(); !noeud.isNull(); noeud = noeud.nextSibling())
        message.appendChild(document.importNode(noeud, true));
    maj.appendChild(message);

    QDomElement telechargements = document.createElement(QStringLiteral("telechargements"));
    for (const MajTelechargement* telechargement : std::as_const(m_telechargements))
        telechargement->toXml(telechargements);
    maj.appendChild(telechargements);
    QDomElement actions = document.createElement(QStringLiteral("actions"));
    for (const MajAction* action : std::as_const(m_actions))
        action->toXml(actions);
    maj.appendChild(actions);

    // Written beside and renamed into place: the other programs may read the
    // state at any moment.
    QDir().mkpath(QFileInfo(fichier).absolutePath());
    QSaveFile sortie(fichier);
    // A failure to open, write or commit is only traced, and nothing reaches the caller; a
    // QSaveFile that is not committed discards its temporary file, so the old state stays in
    // place.
    if (!sortie.open(QIODevice::WriteOnly) || sortie.write(document.toByteArray(1)) < 0 || !sortie.commit()) {
        Trace::tracer(QStringLiteral("Mise à jour, écriture impossible de %1 : %2").arg(fichier, sortie.errorString()));
    }
}

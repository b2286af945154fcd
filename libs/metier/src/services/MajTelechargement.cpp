/*
 * Holds one "telechargement" entry of an update manifest together with the Telechargement that
 * fetches it. The constructor reads the attributes with variables substituted, resolves a relative
 * source against the manifest URL and checks that source and destination are present. A
 * "telecharge" timestamp in the same map marks a verified file, and toXml writes it back. lancer
 * first tries a local copy and falls back to the transfer; either path ends with the termine
 * signal. verifier drops the mark when the file no longer matches its hash.
 */
#include "services/MajTelechargement.h"

#include "outils/CodeErreur.h"
#include "outils/ExceptionsQuorvane.h"
#include "outils/Trace.h"
#include "services/Telechargement.h"

#include <QDateTime>
#include <QDir>
#include <QDomElement>
#include <QFileInfo>
#include <QUrl>

namespace
{
const QString SOURCE = QStringLiteral("source");
const QString DESTINATION = QStringLiteral("destination");
const QString HASH = QStringLiteral("hash");
const QString SOURCE_LOCALE = QStringLiteral("source_locale");
const QString TELECHARGE = QStringLiteral("telecharge");
} // namespace

MajTelechargement::MajTelechargement(const QDomElement& element, const QString& urlManifeste,
                                     const VariablesMiseAJour* variables)
    : m_attributs(lireAttributsSubstitues(element, variables))
{
    if (m_attributs.contains(SOURCE)) {
        const QUrl source(m_attributs.value(SOURCE));
        // A relative source is resolved against the manifest's own URL, so "pkg/a.zip" lands
        // beside the manifest; an absolute source is kept as it is.
        if (source.isRelative())
            m_attributs.insert(SOURCE, QUrl(urlManifeste).resolved(source).toString(QUrl::FullyEncoded));
    }
    verifierAttributsObligatoires();
    m_telechargement =
        std::make_unique<Telechargement>(m_attributs.value(SOURCE), m_attributs.value(DESTINATION), getHash());
    // A file already present that matches its hash is marked at construction.
    if (!estTelecharge() && m_telechargement->verifierHash())
        marquer();
}

MajTelechargement::~MajTelechargement() = default;

void MajTelechargement::verifierAttributsObligatoires() const
{
    QStringList manquants;
    for (const QString& nom : {SOURCE, DESTINATION}) {
        if (!m_attributs.contains(nom))
            manquants << nom;
    }
    if (!manquants.isEmpty()) {
        throw new ExceptionsQuorvane(CodeErreur::CLIENT_ARGUMENT_MANQUANT,
                                     QStringList{manquants.join(QLatin1Char(' ')),
                                                 QStringLiteral("MajTelechargement::verifierAttributsObligatoires")});
    }
}

QString MajTelechargement::getDestination() const
{
    return m_attributs.value(DESTINATION);
}

QString MajTelechargement::getHash() const
{
    return m_attributs.value(HASH);
}

const QMap<QString, QString>& MajTelechargement::getAttributs() const
{
    return m_attributs;
}

Telechargement* MajTelechargement::getTelechargement() const
{
    return m_telechargement.get();
}

bool MajTelechargement::estTelecharge() const
{
    return m_attributs.contains(TELECHARGE);
}

void MajTelechargement::marquer()
{
    m_attributs.insert(TELECHARGE, texteDateMiseAJour(QDateTime::currentDateTime()));
}

bool MajTelechargement::verifier()
{
    // The mark alone is not trusted: the file is hashed again, and a failure removes the mark so
    // toXml stops recording it.
    if (estTelecharge() && m_telechargement->verifierHash())
        return true;
    m_attributs.remove(TELECHARGE);
    return false;
}

void MajTelechargement::toXml(QDomElement& parent) const
{
    QDomElement element = parent.ownerDocument().createElement(QStringLiteral("telechargement"));
    for (auto it = m_attributs.cbegin(); it != m_attributs.cend(); ++it)
        element.setAttribute(it.key(), it.value());
    parent.appendChild(element);
}

bool MajTelechargement::copierSourceLocale()
{
    const QString locale = m_attributs.value(SOURCE_LOCALE);
    // Without "source_locale", or when it names no regular file, the network transfer is used.
    if (!m_attributs.contains(SOURCE_LOCALE) || !QFileInfo(locale).isFile())
        return false;
    const QString destination = getDestination();
    // When the local file is the destination itself, nothing is copied and only the hash decides.
    if (locale != destination) {
        // The copy is checked beside the destination and takes its place only
        // when it verifies; a copy that does not falls back to the transfer.
        const QString copie = creerFichierVoisin(destination);
        if (copie.isEmpty())
            return false;
        QString erreur;
        // With no expected hash the copy is accepted; a hash mismatch sets no error text, so it is
        // dropped without a trace line.
        const bool bonne = copierFichierEnPlace(locale, copie, &erreur)
                           && (getHash().isEmpty() || empreinteFichier(copie) == getHash())
                           && remplacerFichier(copie, destination, &erreur);
        if (!bonne) {
            QFile::remove(copie);
            if (!erreur.isEmpty())
                Trace::tracer(QStringLiteral("Mise à jour, copie locale de %1 impossible : %2").arg(locale, erreur));
            return false;
        }
    }
    // The hash is checked again on the destination, after it has been replaced.
    return m_telechargement->verifierHash();
}

void MajTelechargement::lancer()
{
    // The destination's folder must exist before either the copy or the transfer writes into it.
    QDir().mkpath(QFileInfo(getDestination()).absolutePath());
    if (copierSourceLocale()) {
        marquer();
        const qint64 taille = QFileInfo(getDestination()).size();
        // Reported as one complete progress step, then termine; both are emitted before lancer
        // returns.
        Q_EMIT progression(this, taille, taille);
        Q_EMIT termine(this);
        return;
    }
    // UniqueConnection keeps a repeated lancer from connecting the slot twice, which would emit
    // termine twice.
    connect(m_telechargement.get(), &Telechargement::termine, this, &MajTelechargement::onTermine,
            Qt::UniqueConnection);
    m_telechargement->lancer();
}

void MajTelechargement::onTermine(Telechargement* telechargement)
{
    // termine is emitted whatever the state, so receivers tell success by estTelecharge.
    if (telechargement && telechargement->getEtat() == TELECHARGEMENT_VERIFIE)
        marquer();
    Q_EMIT termine(this);
}

void MajTelechargement::onProgression(Telechargement*, qint64 recu, qint64 total)
{
    // Forwards the progress with this object as the sender, in place of the inner Telechargement.
    Q_EMIT progression(this, recu, total);
}

#include "exchange/MagasinsConnus.h"
#include "exchange/SessionInterne.h"

using namespace session_interne;

bool MagasinsConnus::estConnu(const QString& chemin) const
{
    const QString absolu = QFileInfo(chemin).absoluteFilePath();
    const EmpreinteMagasin maintenant = EmpreinteMagasin::relever(absolu);
    QMutexLocker verrou(&m_verrou);
    const auto connu = m_connus.constFind(absolu);
    if (connu != m_connus.constEnd())
        return connu->memeMagasin(maintenant);
    // Nothing there yet (a new mass sending, a folder just made): nothing of
    // the user's to lose by writing it.
    return !m_illisibles.contains(absolu) && maintenant.nature() == EmpreinteMagasin::Absent;
}

std::optional<EmpreinteMagasin> MagasinsConnus::empreinteFichier(const QString& chemin) const
{
    const QString absolu = QFileInfo(chemin).absoluteFilePath();
    QMutexLocker verrou(&m_verrou);
    const auto connu = m_connus.constFind(absolu);
    if (connu == m_connus.constEnd() || connu->nature() != EmpreinteMagasin::Fichier
        || m_illisibles.contains(absolu))
        return std::nullopt;
    return *connu;
}

bool MagasinsConnus::peutEcrire(const QString& chemin) const
{
    if (estConnu(chemin))
        return true;
    Trace::tracer(QStringLiteral("Session - magasin non lu en entier, ou change depuis, laisse intact : ") + chemin);
    return false;
}

void MagasinsConnus::marquer(const QString& chemin)
{
    marquer(chemin, EmpreinteMagasin::relever(chemin));
}

void MagasinsConnus::marquer(const QString& chemin, const EmpreinteMagasin& empreinte)
{
    const QString absolu = QFileInfo(chemin).absoluteFilePath();
    QMutexLocker verrou(&m_verrou);
    m_illisibles.remove(absolu);
    m_connus.insert(absolu, empreinte);
}

void MagasinsConnus::marquerFichiers(QHash<QString, EmpreinteMagasin> fichiers)
{
    QMutexLocker verrou(&m_verrou);
    // What was marked unreadable and is read now, looked for among the
    // unreadable ones: they are few.
    m_illisibles.removeIf([&fichiers](const QString& chemin) { return fichiers.contains(chemin); });
    // The smaller table goes into the larger, the new marks winning: the
    // ten thousand letters of a login go in at no cost.
    if (fichiers.size() < m_connus.size()) {
        for (auto fichier = fichiers.cbegin(); fichier != fichiers.cend(); ++fichier)
            m_connus.insert(fichier.key(), fichier.value());
        return;
    }
    for (auto connu = m_connus.cbegin(); connu != m_connus.cend(); ++connu)
        if (!fichiers.contains(connu.key()))
            fichiers.insert(connu.key(), connu.value());
    m_connus.swap(fichiers);
}

void MagasinsConnus::garderMarqueApresLien(const QString& chemin, const EmpreinteMagasin& avant)
{
    const std::optional<EmpreinteMagasin> connue = empreinteFichier(chemin);
    if (!connue || !connue->memeMagasin(avant))
        return;
    const EmpreinteMagasin maintenant = EmpreinteMagasin::relever(chemin);
    if (maintenant.memeContenu(avant))
        marquer(chemin, maintenant);
}

bool MagasinsConnus::estChangeParUnAutre(const QString& chemin) const
{
    const QString absolu = QFileInfo(chemin).absoluteFilePath();
    if (estConnu(absolu))
        return false;
    {
        QMutexLocker verrou(&m_verrou);
        // Never read whole: left as it is (cibleSauvegarde).
        const auto connu = m_connus.constFind(absolu);
        if (connu == m_connus.cend() || m_illisibles.contains(absolu))
            return false;
        // Taken away since by another program (its quit, all its letters
        // sent or deleted): merged with nothing, its act kept.
        if (connu->nature() == EmpreinteMagasin::Fichier
            && EmpreinteMagasin::relever(absolu).nature() == EmpreinteMagasin::Absent)
            return true;
    }
    return EmpreinteMagasin::relever(absolu).nature() == EmpreinteMagasin::Fichier;
}

void MagasinsConnus::marquerIllisible(const QString& chemin)
{
    const QString absolu = QFileInfo(chemin).absoluteFilePath();
    QMutexLocker verrou(&m_verrou);
    m_illisibles.insert(absolu);
}

bool MagasinsConnus::estIllisible(const QString& chemin) const
{
    const QString absolu = QFileInfo(chemin).absoluteFilePath();
    QMutexLocker verrou(&m_verrou);
    return m_illisibles.contains(absolu);
}

QStringList MagasinsConnus::illisibles() const
{
    QMutexLocker verrou(&m_verrou);
    return QStringList(m_illisibles.cbegin(), m_illisibles.cend());
}

// What could not be read is the user's: it is never written over nor deleted,
// and it goes out of the way of the next save under a name that says why. A
// dangling link counts as taken: renaming over it would lose it.
QString MagasinsConnus::mettreDeCote(const QString& chemin, const QString& contexte)
{
    const QString absolu = QFileInfo(chemin).absoluteFilePath();
    QString cote = absolu + SUFFIXE_ENDOMMAGE;
    for (int n = 0; QFileInfo::exists(cote) || QFileInfo(cote).isSymLink(); ++n)
        cote = absolu + SUFFIXE_ENDOMMAGE + QString::number(n);
    if (!renommerSansRemplacer(absolu, cote)) {
        QMutexLocker verrou(&m_verrou);
        m_illisibles.insert(absolu);
        m_connus.remove(absolu);
        if (!m_fichiersNonMisDeCote.contains(absolu)) {
            m_fichiersNonMisDeCote << absolu;
            Trace::tracer(contexte + QStringLiteral(" - fichier illisible impossible a mettre de cote : ") + absolu);
        }
        return QString();
    }
    // Its place is empty now: a save may put the session's own store there.
    marquer(absolu);
    retenirEcriture(absolu, QByteArray());
    Trace::tracer(contexte + QStringLiteral(" - fichier illisible mis de cote : ") + cote);
    QMutexLocker verrou(&m_verrou);
    if (!m_fichiersMisDeCote.contains(cote))
        m_fichiersMisDeCote << cote;
    return cote;
}

// A received letter, or the pickup folder, that cannot be read at all is
// left as it stands (renamed, a link or a FIFO would say no more), named
// once for the screens, and kept off by every save and move of the session.
void MagasinsConnus::laisserIllisibleEnPlace(const QString& chemin, const QString& contexte)
{
    const QString absolu = QFileInfo(chemin).absoluteFilePath();
    QMutexLocker verrou(&m_verrou);
    m_illisibles.insert(absolu);
    m_connus.remove(absolu);
    if (!m_fichiersNonMisDeCote.contains(absolu)) {
        m_fichiersNonMisDeCote << absolu;
        Trace::tracer(contexte + QStringLiteral(" - illisible, laisse en place : ") + absolu);
    }
}

bool MagasinsConnus::estLaisseEnPlace(const QString& chemin) const
{
    const QString absolu = QFileInfo(chemin).absoluteFilePath();
    QMutexLocker verrou(&m_verrou);
    return m_fichiersNonMisDeCote.contains(absolu);
}

QStringList MagasinsConnus::fichiersNonMisDeCote() const
{
    QMutexLocker verrou(&m_verrou);
    return m_fichiersNonMisDeCote;
}

QStringList MagasinsConnus::fichiersMisDeCote() const
{
    QMutexLocker verrou(&m_verrou);
    return m_fichiersMisDeCote;
}

void MagasinsConnus::ajouterMisDeCote(const QStringList& fichiers)
{
    QMutexLocker verrou(&m_verrou);
    for (const QString& fichier : fichiers)
        if (!m_fichiersMisDeCote.contains(fichier))
            m_fichiersMisDeCote << fichier;
}

void MagasinsConnus::oublierMisDeCote()
{
    QMutexLocker verrou(&m_verrou);
    m_fichiersMisDeCote.clear();
}

void MagasinsConnus::retenirLecture(const QString& chemin, std::shared_ptr<FichierTenu> lu)
{
    const QString absolu = QFileInfo(chemin).absoluteFilePath();
    QMutexLocker verrou(&m_verrou);
    m_lectures.insert(absolu, Lecture{std::move(lu), QByteArray()});
}

void MagasinsConnus::retenirEcriture(const QString& chemin, const QByteArray& condensat)
{
    const QString absolu = QFileInfo(chemin).absoluteFilePath();
    QMutexLocker verrou(&m_verrou);
    if (condensat.isEmpty())
        m_lectures.remove(absolu);
    else
        m_lectures.insert(absolu, Lecture{nullptr, condensat});
}

QByteArray MagasinsConnus::condensatConnu(const QString& chemin) const
{
    const QString absolu = QFileInfo(chemin).absoluteFilePath();
    std::shared_ptr<FichierTenu> lu;
    {
        QMutexLocker verrou(&m_verrou);
        const auto lecture = m_lectures.constFind(absolu);
        if (lecture == m_lectures.constEnd())
            return QByteArray();
        if (!lecture->condensat.isEmpty() || !lecture->fichier)
            return lecture->condensat;
        lu = lecture->fichier;
    }
    // Digested at the first save only: a login does not read every letter
    // of the store once more.
    const QByteArray condensat = lu->condensat();
    QMutexLocker verrou(&m_verrou);
    auto lecture = m_lectures.find(absolu);
    if (lecture != m_lectures.end() && lecture->fichier == lu)
        *lecture = Lecture{nullptr, condensat};
    return condensat;
}

bool MagasinsConnus::adopterSiIdentique(const QString& chemin, const QByteArray& condensat)
{
    const QString absolu = QFileInfo(chemin).absoluteFilePath();
    QFile actuel;
    if (!ouvrirFichierOrdinaire(actuel, absolu))
        return false;
    // Known as the very file digested: another change after it is not taken
    // for this one.
    const EmpreinteMagasin empreinte = EmpreinteMagasin::releverDescripteur(int(actuel.handle()));
    QCryptographicHash condense(QCryptographicHash::Sha256);
    if (!condense.addData(&actuel) || actuel.error() != QFileDevice::NoError || condense.result() != condensat)
        return false;
    marquer(absolu, empreinte);
    retenirEcriture(absolu, condensat);
    Trace::tracer(QStringLiteral("Session - magasin deja tel que cette session l'aurait enregistre : ") + absolu);
    return true;
}

QString MagasinsConnus::cibleSauvegarde(const QString& chemin) const
{
    const QString absolu = QFileInfo(chemin).absoluteFilePath();
    if (estConnu(absolu))
        return absolu;
    bool change = false;
    QString version;
    {
        QMutexLocker verrou(&m_verrou);
        change = m_connus.contains(absolu) && !m_illisibles.contains(absolu);
        version = m_versionsACote.value(absolu);
    }
    if (!change) {
        // Never read whole: traced, and left as it is.
        peutEcrire(absolu);
        return QString();
    }
    // Taken away meanwhile: nothing of anyone's is there to lose.
    if (EmpreinteMagasin::relever(absolu).nature() == EmpreinteMagasin::Absent)
        return absolu;
    // Saved beside once already: that file is this session's own.
    if (!version.isEmpty() && estConnu(version))
        return version;
    return nomVersionGardeeLibre(absolu);
}

bool MagasinsConnus::noterSauvegarde(const QString& chemin, const QString& cible, const EmpreinteMagasin& ecrit)
{
    const QString absolu = QFileInfo(chemin).absoluteFilePath();
    marquer(cible, ecrit);
    if (cible == absolu)
        return false;
    QMutexLocker verrou(&m_verrou);
    if (m_versionsACote.value(absolu) == cible)
        return false;
    m_versionsACote.insert(absolu, cible);
    return true;
}

QString MagasinsConnus::versionACote(const QString& chemin) const
{
    const QString absolu = QFileInfo(chemin).absoluteFilePath();
    QMutexLocker verrou(&m_verrou);
    return m_versionsACote.value(absolu);
}

QList<MagasinsConnus::VersionGardee> MagasinsConnus::versionsGardees() const
{
    QMutexLocker verrou(&m_verrou);
    return m_versionsGardees;
}

void MagasinsConnus::ajouterVersionGardee(const QString& magasin, const QString& version)
{
    QMutexLocker verrou(&m_verrou);
    m_versionsGardees.append({magasin, version});
}

void MagasinsConnus::oublierVersionGardee(const QString& chemin, const QString& version)
{
    const QString absolu = QFileInfo(chemin).absoluteFilePath();
    QMutexLocker verrou(&m_verrou);
    m_versionsACote.remove(absolu);
    m_versionsGardees.removeIf([&version](const VersionGardee& gardee) { return gardee.version == version; });
}

void MagasinsConnus::lireVersionsNotees(const QString& dossier)
{
    const QString nom = dossier + QLatin1Char('/') + NOM_NOTE_VERSIONS_GARDEES;
    // Taken out of the way before it is read: a line another program appends
    // meanwhile goes into a new note, for the next login. One a login took
    // but did not get to read (a kill) is read first.
    const QString lue = nom + QStringLiteral(".lue");
    QList<QByteArray> lignes;
    const auto lire = [&lignes](const QString& chemin) {
        QFile note;
        if (!ouvrirFichierOrdinaire(note, chemin)) {
            Trace::tracer(QStringLiteral("Session - note des versions gardees illisible : ") + chemin);
            return false;
        }
        // Bounded: it is a few lines, and outside input.
        lignes << note.read(qint64(1) << 20).split('\n');
        note.close();
        return QFile::remove(chemin);
    };
    if (QFileInfo(lue).isFile() && !lire(lue))
        return;
    if (QFileInfo(nom).isFile()) {
        if (renommerSansRemplacer(nom, lue))
            lire(lue);
        else
            Trace::tracer(QStringLiteral("Session - note des versions gardees illisible : ") + nom);
    }
    QMutexLocker verrou(&m_verrou);
    for (const QByteArray& ligne : lignes) {
        const QList<QByteArray> champs = ligne.split('\t');
        if (champs.size() != 2)
            continue;
        const VersionGardee version{QUrl::fromPercentEncoding(champs.at(0)), QUrl::fromPercentEncoding(champs.at(1))};
        // Taken away since by the session that kept it (nothing was left
        // in it to keep), or by the user: nothing to tell.
        if (!QFileInfo::exists(version.version) && !QFileInfo(version.version).isSymLink())
            continue;
        const bool deja = std::any_of(m_versionsGardees.cbegin(), m_versionsGardees.cend(),
                                      [&version](const VersionGardee& v) {
                                          return v.magasin == version.magasin && v.version == version.version;
                                      });
        if (!deja)
            m_versionsGardees.append(version);
    }
}

// One line per version, appended: two programs may note at once. Only into
// a regular file (a FIFO there would hold the save for ever). On the disk,
// its name too: a cut must not leave a version kept that no login tells of.
void MagasinsConnus::noterDansLaNote(const QString& dossier, const QString& magasin, const QString& version)
{
    QFile note(dossier + QLatin1Char('/') + NOM_NOTE_VERSIONS_GARDEES);
    const EmpreinteMagasin place = EmpreinteMagasin::relever(note.fileName());
    if ((place.nature() != EmpreinteMagasin::Absent && place.nature() != EmpreinteMagasin::Fichier)
        || !note.open(QIODevice::WriteOnly | QIODevice::Append)
        || note.write(QUrl::toPercentEncoding(magasin) + '\t' + QUrl::toPercentEncoding(version) + '\n') < 0
        || !synchroniserFichier(note)
        || (place.nature() == EmpreinteMagasin::Absent && !synchroniserDossier(dossier)))
        Trace::tracer(QStringLiteral("Session - note des versions gardees impossible a ecrire : ")
                      + note.fileName());
}

void MagasinsConnus::reporterNote(const QString& ancien, const QString& nouveau)
{
    // The lines name files by their absolute paths, which stay where they
    // are: only the note goes where the next login looks for it.
    const QString source = ancien + QLatin1Char('/') + NOM_NOTE_VERSIONS_GARDEES;
    if (EmpreinteMagasin::relever(source).nature() != EmpreinteMagasin::Fichier)
        return;
    QFile lue;
    if (!ouvrirFichierOrdinaire(lue, source)) {
        Trace::tracer(QStringLiteral("Session - note des versions gardees illisible : ") + source);
        return;
    }
    const QByteArray lignes = lue.read(qint64(1) << 20);
    lue.close();
    QFile note(nouveau + QLatin1Char('/') + NOM_NOTE_VERSIONS_GARDEES);
    const EmpreinteMagasin place = EmpreinteMagasin::relever(note.fileName());
    // On the disk, its name too, before the old note goes.
    if ((place.nature() != EmpreinteMagasin::Absent && place.nature() != EmpreinteMagasin::Fichier)
        || !note.open(QIODevice::WriteOnly | QIODevice::Append) || note.write(lignes) != lignes.size()
        || !synchroniserFichier(note)
        || (place.nature() == EmpreinteMagasin::Absent && !synchroniserDossier(nouveau))) {
        Trace::tracer(QStringLiteral("Session - note des versions gardees impossible a reporter : ")
                      + note.fileName());
        return;
    }
    note.close();
    QFile::remove(source);
}

void MagasinsConnus::noterValidation(const QString& chemin, const ValidationSauvegarde& validation)
{
    const QString absolu = QFileInfo(chemin).absoluteFilePath();
    // What the disk refused is the folder's sync: told once per folder, until
    // a write there is confirmed again.
    if (validation.durable()) {
        QMutexLocker verrou(&m_verrou);
        m_nonConfirmesDits.remove(QFileInfo(absolu).absolutePath());
        return;
    }
    if (validation.ecrite())
        Trace::tracer(QStringLiteral("Session - magasin enregistre, le disque n'a pas confirme son ecriture : ")
                      + absolu + QStringLiteral(" : ") + validation.raison);
}

std::unique_ptr<ExceptionsQuorvane> MagasinsConnus::avisNonConfirmes(const NonConfirmes& nonConfirmes)
{
    QStringList lignes;
    {
        QMutexLocker verrou(&m_verrou);
        for (const auto& nonConfirme : nonConfirmes.fichiers()) {
            const QString dossier = QFileInfo(nonConfirme.first).absolutePath();
            if (m_nonConfirmesDits.contains(dossier))
                continue;
            m_nonConfirmesDits.insert(dossier);
            lignes << QDir::toNativeSeparators(nonConfirme.first) + QStringLiteral(" (") + nonConfirme.second
                          + QLatin1Char(')');
        }
    }
    if (lignes.isEmpty())
        return nullptr;
    return std::make_unique<ExceptionsQuorvane>(
        CodeErreur::SAUVEGARDE_NON_CONFIRMEE,
        QStringList{lignes.join(QStringLiteral(", ")), QStringLiteral("Session::ecrireDansSauvegarde")});
}

QHash<QString, EmpreinteMagasin> MagasinsConnus::emporter(const QString& ancien, const QString& nouveau)
{
    const QString prefixe = ancien + QLatin1Char('/');
    QHash<QString, EmpreinteMagasin> connus;
    QSet<QString> illisibles;
    QMutexLocker verrou(&m_verrou);
    for (auto it = m_connus.cbegin(); it != m_connus.cend(); ++it)
        if (it.key().startsWith(prefixe))
            connus.insert(it.key(), it.value());
    for (const QString& chemin : std::as_const(m_illisibles))
        if (chemin.startsWith(prefixe))
            illisibles.insert(chemin);
    for (auto it = m_connus.begin(); it != m_connus.end();)
        it = it.key().startsWith(prefixe) ? m_connus.erase(it) : std::next(it);
    for (auto it = m_versionsACote.begin(); it != m_versionsACote.end();)
        it = it.key().startsWith(prefixe) ? m_versionsACote.erase(it) : std::next(it);
    for (const QString& chemin : std::as_const(illisibles)) {
        m_illisibles.remove(chemin);
        m_illisibles.insert(nouveau + chemin.mid(ancien.size()));
    }
    // What the session last read or wrote of each store follows it: the
    // mover's copy of those very bytes is then known for this session's
    // own at its next save (enregistrerMagasin), not for another's.
    QList<QString> lus;
    for (auto it = m_lectures.cbegin(); it != m_lectures.cend(); ++it)
        if (it.key().startsWith(prefixe))
            lus << it.key();
    for (const QString& chemin : std::as_const(lus))
        m_lectures.insert(nouveau + chemin.mid(ancien.size()), m_lectures.take(chemin));
    return connus;
}

void MagasinsConnus::oublier()
{
    QMutexLocker verrou(&m_verrou);
    m_connus.clear();
    m_lectures.clear();
    m_versionsACote.clear();
    m_versionsGardees.clear();
    m_illisibles.clear();
    m_fichiersNonMisDeCote.clear();
}

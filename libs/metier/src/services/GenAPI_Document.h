#pragma once

#include <QString>

#include <memory>

class Fichier;

// One document of a notarial folder. Its content is downloaded on demand and
// kept until the document dies. Owned by its folder (GenAPI_SousDossier).
class GenAPI_Document
{
public:
    // `intitule` is the service's title; the document's file name is made from it.
    GenAPI_Document(const QString& id, const QString& intitule);
    ~GenAPI_Document();
    GenAPI_Document(const GenAPI_Document&) = delete;
    GenAPI_Document& operator=(const GenAPI_Document&) = delete;

    // The title without the characters a file name may not hold, cut at its
    // first full stop, plus ".pdf".
    static QString nomFichier(const QString& intitule);

    const QString& getId() const { return id; }
    // The file name.
    const QString& getIntitule() const { return intitule; }

    // The content, downloaded first when absent; still owned by the document.
    Fichier* getContenu();
    // Downloads the content with a progress window, letting the event loop run.
    // A failed transfer, or an answer whose HTTP status is outside 200-299,
    // raises 1200 and stores nothing; without a token, 403 and nothing is sent.
    void chargerContenu();

    // The screens never wait on the service: they download on a worker
    // (lireContenu, which touches no object) behind their stoppable box, then
    // put what came in place on the GUI thread (setContenu).
    // The content of the document `id`, downloaded on the calling thread
    // without any window. Any thread; errors as chargerContenu's.
    static QByteArray lireContenu(const QString& id);
    // Replaces the content with bytes read by lireContenu.
    void setContenu(const QByteArray& octets);
    bool estCharge() const { return contenu != nullptr; }

private:
    QString id;
    QString intitule;
    std::unique_ptr<Fichier> contenu;
};

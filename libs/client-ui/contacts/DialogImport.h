#pragma once

#include "ChampImport.h"
#include "ui_DialogImport.h"

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <memory>

class Destinataire;
class FichierContact;
class ModelListeContact;
class QLineEdit;

// The contact import: the user picks a CSV or XLS file, chooses the column
// separator, has the header row detected and links each of sixteen contact
// fields to a column, by hand or by the similarity of names; the rows then
// become contacts of the dialog's model. The mapping of each accepted import
// is kept in the subscriber's settings under the dialog's sub-group ("" for
// the address book and the compose wizard, "1", "2"... for the contact files
// loaded at start) and comes back as the fields' names the next time.
//
// Also driven without being shown: the contact files loaded at start call
// importerFichierDynamique, and the mail merge opens a file through
// setFichier and chargerEntetes and reads its rows itself.
class DialogImport : public QDialog
{
    Q_OBJECT

public:
    // The mapping's header names in the order of on_updateItems: the number,
    // then the fields as the settings list them.
    static constexpr int NB_ENTETES = 17;

    // The model is not owned; the import appends to it.
    DialogImport(QWidget* parent, ModelListeContact* modele, const QString& sousGroupe);
    ~DialogImport() override;

    // Prepares the dialog before each use: help buttons, links reset, saved
    // names and separator. Needs a logged-in subscriber (405 otherwise).
    void initialiser();

    // Opens the selected file again with `separateur` and lists its header;
    // the fields show the names given (their default captions when empty).
    void chargerEntetes(const QString& enteteNumero, const QString& enteteCategorie, const QString& enteteCivilite,
                        const QString& enteteNom, const QString& entetePrenom, const QString& enteteEntreprise,
                        const QString& enteteFonction, const QString& enteteAdresseL1,
                        const QString& enteteAdresseL2, const QString& enteteAdresseCompNom,
                        const QString& enteteAdresseCompAdresse, const QString& enteteCodePostal,
                        const QString& enteteCommune, const QString& enteteEmail,
                        const QString& enteteTelPrincipal, const QString& enteteTelSecondaire,
                        const QString& enteteFax, const QString& separateur);

    void associer(QLineEdit* champ, ChampImport valeur);
    void dissocier(QLineEdit* champ, ChampImport valeur);
    void associerAutomatiquement(QLineEdit* champ, ChampImport valeur);

    // Reads every row of the open file into the model behind a progress
    // window; false (after a warning) when no file is open.
    bool importer();
    // A new recipient, owned by the caller, from one row through the links.
    Destinataire* creerDestinataire(const QStringList& ligne) const;
    // Writes the mapping of the last import under the dialog's sub-group.
    void sauverParametres();

    // Imports a file named by a path or a web address without showing the
    // dialog (the progress window only), with the names and separator of a
    // saved mapping. A failed download is shown and imports nothing.
    void importerFichierDynamique(const QString& fichier, const QString& enteteNumero,
                                  const QString& enteteCategorie, const QString& enteteCivilite,
                                  const QString& enteteNom, const QString& entetePrenom,
                                  const QString& enteteEntreprise, const QString& enteteFonction,
                                  const QString& enteteAdresseL1, const QString& enteteAdresseL2,
                                  const QString& enteteAdresseCompNom, const QString& enteteAdresseCompAdresse,
                                  const QString& enteteCodePostal, const QString& enteteCommune,
                                  const QString& enteteEmail, const QString& enteteTelPrincipal,
                                  const QString& enteteTelSecondaire, const QString& enteteFax,
                                  const QString& separateur);
    // What telechargerFichierEnLigne did.
    enum class Telechargement { LOCAL, COPIE, ARRETE };
    // LOCAL for a local path. For an http or https address, fetched on a
    // worker behind the stoppable box: COPIE once the file is in its local
    // copy (setFichier is then given the copy), ARRETE when "Arrêter" or the
    // program's stop cut it (nothing to read, nothing to show); a failed
    // download throws its coded error (1200, 1202, 303).
    Telechargement telechargerFichierEnLigne(const QString& fichier);

    QString getFichier() const;
    void setFichier(const QString& chemin);
    // The open contact file, still owned by the dialog; null before a
    // detection and after an import.
    FichierContact* getFichierContact() const { return m_fichierContact.get(); }
    QString getSousGroupe() const { return m_sousGroupe; }
    // The column linked to each field (-1: none), indexed by ChampImport.
    QList<int> getLiens() const { return m_liens; }
    // The separator text of the last detection.
    QString getSeparateur() const { return m_separateur; }
    QLineEdit* getChamp(ChampImport valeur) const;

    Ui::DialogImportClass getUi() const { return ui; }

public Q_SLOTS:
    void on_updateItems(const QString& enteteNumero, const QString& enteteCategorie, const QString& enteteCivilite,
                        const QString& enteteNom, const QString& entetePrenom, const QString& enteteEntreprise,
                        const QString& enteteFonction, const QString& enteteAdresseL1,
                        const QString& enteteAdresseL2, const QString& enteteAdresseCompNom,
                        const QString& enteteAdresseCompAdresse, const QString& enteteCodePostal,
                        const QString& enteteCommune, const QString& enteteEmail,
                        const QString& enteteTelPrincipal, const QString& enteteTelSecondaire,
                        const QString& enteteFax);
    void on_rafraichirEntetes();
    void on_MatchTransfertAllItems();
    void on_aideSeparateur();
    void on_aideCorrespondance();
    void on_autreSeparateurChanged();
    void on_OkImport();
    void on_reject();

    void on_transfertCategorie();
    void on_transfertCivilite();
    void on_transfertPrenom();
    void on_transfertNom();
    void on_transfertEntreprise();
    void on_transfertFonction();
    void on_transfertComplementNom();
    void on_transfertAdresseL1();
    void on_transfertAdresseL2();
    void on_transfertComplementAdresse();
    void on_transfertCommune();
    void on_transfertCodePostal();
    void on_transfertTelPrincipal();
    void on_transfertTelSecondaire();
    void on_transfertFax();
    void on_transfertEMail();

    void on_retourCategorie();
    void on_retourCivilite();
    void on_retourPrenom();
    void on_retourNom();
    void on_retourEntreprise();
    void on_retourFonction();
    void on_retourComplementNom();
    void on_retourAdresseL1();
    void on_retourAdresseL2();
    void on_retourComplementAdresse();
    void on_retourCommune();
    void on_retourCodePostal();
    void on_retourTelPrincipal();
    void on_retourTelSecondaire();
    void on_retourFax();
    void on_retourEMail();

private:
    // The names in the order of on_updateItems.
    void mettreAJourChamps(const QStringList& entetes);
    void chargerEntetesListe(const QStringList& entetes, const QString& separateur);
    void importerListe(const QString& fichier, const QStringList& entetes, const QString& separateur);
    void associerTout();
    // The seventeen saved names of the sub-group.
    QStringList lireEntetesSauves() const;
    void transferer(ChampImport valeur);
    void retourner(ChampImport valeur);
    void fermerFichierContact();

    Ui::DialogImportClass ui;
    ModelListeContact* m_modele;
    QString m_sousGroupe;
    QString m_styleSurlignage;
    std::array<QString, NB_CHAMPS_IMPORT> m_legendes;
    QString m_separateur;
    QList<int> m_liens;
    std::unique_ptr<FichierContact> m_fichierContact;
};

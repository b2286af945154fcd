#pragma once

#include "ui_PageInscriptionDestinataire.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QWizardPage>

class QCheckBox;

// First page of the registration wizard: the recipient's identity and address
// (the shared recipient form, without the civility "M. ou Mme") and the
// identity proofs shown face to face, each a code sent to the operator and
// printed on the form (1 to 16, no 5). Next is enabled once the form is
// complete for a registered letter, a civility and a name are given, and at
// least one proof is checked with the texts it needs.
class PageInscriptionDestinataire : public QWizardPage
{
    Q_OBJECT

public:
    PageInscriptionDestinataire(QWidget* parent, const QString& titre, const QString& sousTitre, int idSuivant);

    bool isComplete() const override;
    int nextId() const override { return m_idSuivant; }

    // The codes of the checked proofs, ascending.
    QList<int> getJustificatifs() const;
    QString getAutreJustificatif() const;
    QString getNationalite() const;
    bool estNationaliteEtrangere() const;
    // The date when "Validité limitée" is checked, else a null date.
    QDate getDateValidite() const;

    Ui::WizardInscriptionPageDestinataireClass getUi() const { return ui; }

public Q_SLOTS:
    void reinitialiser();

private:
    void initialiser(const QString& titre, const QString& sousTitre, int idSuivant);
    void montrerEtoiles();
    // Every proof box with its code, ascending.
    QList<QPair<int, QCheckBox*>> justificatifs() const;

    Ui::WizardInscriptionPageDestinataireClass ui;
    int m_idSuivant = -1;
};

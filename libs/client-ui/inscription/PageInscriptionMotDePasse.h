#pragma once

#include "ui_PageInscriptionMotDePasse.h"

#include <QString>
#include <QWizardPage>

#include <functional>

// A recipient's password as the generator draws it: six lower-case letters,
// one upper-case letter inserted among the first six places and one digit
// among the first seven, from alphabets without the characters that read
// alike (b, i, l, o, 0, 1, 8), drawn again until the password rule holds.
// Every number comes from `aleatoire`, taken modulo the size of what it
// indexes; the page passes the cryptographic source.
QString genererMotDePasseInscription(const std::function<quint32()>& aleatoire);

// Second page of the registration wizard: the password the recipient will
// pick up his mail with, typed or generated. Next is enabled once the
// password rule holds (8 characters, a lower-case and an upper-case letter
// and a digit). A generated password is shown in clear, on purpose: the agent
// hands it over face to face. It never reaches the trace.
class PageInscriptionMotDePasse : public QWizardPage
{
    Q_OBJECT

public:
    PageInscriptionMotDePasse(QWidget* parent, const QString& titre, const QString& sousTitre, int idSuivant);

    bool isComplete() const override;
    int nextId() const override { return m_idSuivant; }

    QString getMotDePasse() const;
    void viderMotDePasse();

    Ui::WizardInscriptionPageMotDePasseClass getUi() const { return ui; }

public Q_SLOTS:
    void revelerMotDePasse();
    void genererMotDePasse();

private:
    Ui::WizardInscriptionPageMotDePasseClass ui;
    int m_idSuivant = -1;
};

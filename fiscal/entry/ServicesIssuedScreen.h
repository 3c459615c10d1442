#pragma once
// TDlgServico ("Notas Fiscais de Serviços Prestados"): the service invoices a branch issues,
// the services screen (ServicesEntryScreen.h) over the issued kind: fiscal printer, reasons of
// cancellation and loss, withholding parcels, taxes of every kind on a line.

#include "fiscal/entry/ServicesEntryScreen.h"

class TDlgServico : public TDlgServicoBase
{
    Q_OBJECT
public:
    explicit TDlgServico(const AccessRights *accessItem = nullptr, QWidget *parent = nullptr)
        : TDlgServicoBase(ServiceDocumentKind::Issued(), accessItem, parent)
    {
    }
};

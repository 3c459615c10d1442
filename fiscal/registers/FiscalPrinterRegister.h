#pragma once
// TDlgCadECF ("Cadastro de ECF ( Emissor de Cupom Fiscal )"): the fiscal printers of the current
// company and branch (table ECF): a code (typed, or given by SP_INSERT_ECF), a description, the
// printer's number (at most 3 characters) and its manufacturer's serial number (at most 15), in
// the groups "Identificação" and "Informações Fiscais". Code and description are unique within
// the branch; the code is typed only while inserting.
//
// The sales, services rendered and services taken headers name their printer by ID_ECF, with no
// key of the database behind it: a printer that one of the branch's documents still names is
// not deleted (the framework's referential message), so no document is left pointing at nothing.

#include "fiscal/registers/DescribedRegister.h"

RegisterDescriptor EcfDescriptor();

using TDlgCadECF = PlainRegister<EcfDescriptor>;

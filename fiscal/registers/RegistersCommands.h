#pragma once
// RegisterRegistersCommands: adds the register screens of this area to the fiscal command table
// (fiscal/core/mainwin/FiscalCommandModule.h), one Register row each, created with the rights
// of the menu item that runs it:
//
//   "PluginEmpresa"        TDlgCadEmpresa        companies and branches (CompanyRegister.h)
//   "PluginRepresentante"  TDlgCadRepresentante  persons and their dependents (PersonsRegister.h)
//   "PluginImposto"        TDlgCadImposto        taxes (TaxesRegister.h)
//   "PluginRegime"         TDlgCadRegime         tax regimes and their taxes (RegimesRegister.h)
//   "PluginCodigoFiscal"   TDlgCadCodigoFiscal   CFOPs and their accounting configurations
//                                                (FiscalCodeRegister.h)
//   "PluginTabela"         TDlgCadTabela         rate tables and brackets (RateTableRegisters.h)
//   "PluginTabelaFator"    TDlgCadTabelaFator    factor tables and brackets (RateTableRegisters.h)
//   "PluginUF", "PluginMunicipio", "PluginInfaz", "PluginReceita", "PluginPais",
//   "PluginDetalhe_Fiscal", "PluginContador", "PluginCentroCusto"
//                                                the simple registers (SimpleRegisters.h)
//   "PluginFormula"        TDlgCadFormula        formulas (FormulaRegister.h)
//   "PluginNumeroFiscal"   TDlgCadLivroFiscal    fiscal books and their numbering (BooksRegister.h)
//   "PluginProduto"        TDlgCadProduto        products and services (ProductsRegister.h)
//   "PluginECF"            TDlgCadECF            fiscal printers (FiscalPrinterRegister.h)
//   "PluginConfiguracaoServico", "PluginVinculacaoImpostoCfopTabela"
//                                                the two grid dialogs (ServiceConfigDialogs.h),
//                                                docked as forms
//
// Called once from fiscal/main.cpp while the program is composed. The later registers of this
// area add their rows here too, so that main.cpp keeps one call per area.

void RegisterRegistersCommands();

/* The sample regime's ICMS formula takes the fixed-asset credit of the month (LC 87/96,
   art. 20, § 5º, as LC 102/2000 wrote it): the forty-eighths due in the month, from the month
   the asset entered, times the month's taxed exits over all its exits (Credito_Imobilizado).
   The credit is written as the third other credit of the ICMS ("CRÉDITO DO ATIVO PERMANENTE
   (CIAP)"), so the assessment book, the DMA and the adjustments screen show what the
   assessment took; the formula then reads the adjustments back. Replaced only where the
   formula is still as 0402 wrote it. */

SET TERM ^ ;

EXECUTE BLOCK AS
BEGIN
  UPDATE FORMULA SET FO_FORMULA = '{ Apuração do ICMS (modelo): as linhas do livro de apuração.
  Débitos: saídas, outros débitos e estornos de créditos.
  Créditos: entradas, outros créditos e estornos de débitos.
  Crédito do ativo permanente (LC 87/96, art. 20, § 5º, na redação da LC 102/2000): as parcelas
  de 1/48 que vencem no mês, a partir do mês da entrada do bem, vezes a razão entre as saídas
  tributadas do mês (as exportações contam como tributadas) e o total das saídas; lançado no
  livro como outro crédito, na terceira linha.
  Imposto a recolher: débitos menos créditos, saldo credor anterior e deduções.
  Saldo credor: créditos e saldo anterior que passam dos débitos. }
var
  vDebitos, vCreditos, vAnterior, vDeducaoBase, vDeducao, vSaldo: Currency;
  vCiap, vParcelas, vTributadas, vSaidas: Currency;
  vOutrosCreditos, vEstornoDebitos, vOutrosDebitos, vEstornoCreditos: Currency;
  dMes: TDateTime;
begin
  dMes := EncodeDate(Ano, Mes, 1);
  vOutrosCreditos := Apuracao.Valor_OutrosCreDeb(mvEntrada);
  vEstornoDebitos := Apuracao.Valor_Estornos(mvEntrada);
  if Apuracao.Periodo = perPrimeiro then
  begin
    vCiap := Credito_Imobilizado(Id_Empresa, Id_Filial, dMes, vParcelas, vTributadas, vSaidas);
    if vParcelas > 0 then
    begin
      Gravar_CreDeb(Apuracao.Tipo_Imposto, Apuracao.Id_Imposto, Apuracao.Periodo, dcOutrosCreditos, orTerceiro,
        vCiap, ''CRÉDITO DO ATIVO PERMANENTE (CIAP)'');
      vEstornoDebitos := Total_OutrosCreDeb(dMes, vOutrosCreditos, vOutrosDebitos, vEstornoCreditos);
    end;
  end;

  vDebitos := Apuracao.Valor_Imposto(mvSaida) + Apuracao.Valor_OutrosCreDeb(mvSaida)
    + Apuracao.Valor_Estornos(mvSaida);
  vCreditos := Apuracao.Valor_Imposto(mvEntrada) + vOutrosCreditos + vEstornoDebitos;
  vAnterior := Apuracao.Valor_Sd_Anterior;
  vDeducaoBase := Abatimento(Id_Empresa, Id_Filial, Apuracao.Tipo_Imposto, Apuracao.Id_Imposto,
    dMes, vDeducao);

  vSaldo := vDebitos - vCreditos - vAnterior - vDeducao;
  if vSaldo > 0 then
    Apuracao.Valor := vSaldo
  else
    Apuracao.Valor := 0;

  vSaldo := vCreditos + vAnterior - vDebitos;
  if vSaldo > 0 then
    Apuracao.Valor_Sd_Credor := vSaldo
  else
    Apuracao.Valor_Sd_Credor := 0;

  Apuracao.Gravar;
end.
'
   WHERE FO_DESCRICAO = 'APURAÇÃO DO ICMS (MODELO)'
     AND FO_FORMULA = '{ Apuração do ICMS (modelo): as linhas do livro de apuração.
  Débitos: saídas, outros débitos e estornos de créditos.
  Créditos: entradas, outros créditos e estornos de débitos.
  Imposto a recolher: débitos menos créditos, saldo credor anterior e deduções.
  Saldo credor: créditos e saldo anterior que passam dos débitos. }
var
  vDebitos, vCreditos, vAnterior, vDeducaoBase, vDeducao, vSaldo: Currency;
begin
  vDebitos := Apuracao.Valor_Imposto(mvSaida) + Apuracao.Valor_OutrosCreDeb(mvSaida)
    + Apuracao.Valor_Estornos(mvSaida);
  vCreditos := Apuracao.Valor_Imposto(mvEntrada) + Apuracao.Valor_OutrosCreDeb(mvEntrada)
    + Apuracao.Valor_Estornos(mvEntrada);
  vAnterior := Apuracao.Valor_Sd_Anterior;
  vDeducaoBase := Abatimento(Id_Empresa, Id_Filial, Apuracao.Tipo_Imposto, Apuracao.Id_Imposto,
    EncodeDate(Ano, Mes, 1), vDeducao);

  vSaldo := vDebitos - vCreditos - vAnterior - vDeducao;
  if vSaldo > 0 then
    Apuracao.Valor := vSaldo
  else
    Apuracao.Valor := 0;

  vSaldo := vCreditos + vAnterior - vDebitos;
  if vSaldo > 0 then
    Apuracao.Valor_Sd_Credor := vSaldo
  else
    Apuracao.Valor_Sd_Credor := 0;

  Apuracao.Gravar;
end.
';
END^

SET TERM ; ^

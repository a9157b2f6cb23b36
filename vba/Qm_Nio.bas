Attribute VB_Name = "Qm_Nio"
' Qm_Nio for VBA: the 24 functions of Qm_Nio.dll and an example.
'
' Import this file into a project (VBA editor: File > Import File).
'
' Which DLL: the bitness of Office decides, not that of Windows. 32-bit
' Office (also on 64-bit Windows) needs Qm_Nio.dll from the win32 zip, 64-bit
' Office the one from the win64 zip. Office shows its bitness under
' File > Account > About.
'
' Where the DLL is found: Windows looks beside the Office program, in the
' system folders, in the current folder and on PATH. Either write the full
' path into every Lib "..." below, or change the current folder to the DLL's
' folder before the first call (ChDrive and ChDir, as in QmNioExample).
'
' How the C types become VBA types:
'   int              ByVal ... As Long      (32 bits in both Office bitnesses)
'   short            ByVal ... As Integer   (VBA's Integer has 16 bits)
'   short *value     ByRef ... As Integer   (one cell: pass the variable)
'   short *values    ByRef ... As Integer   (an array: pass its first element,
'                                            values(0); the DLL reads or writes
'                                            count cells from there)
'   const char *     ByVal ... As String    (VBA passes a NUL-terminated copy)
'   char *text       ByVal ... As String    (an output buffer: make it long
'                                            enough first, String$(50, vbNullChar),
'                                            and cut it at the first NUL after
'                                            the call, see QmText)
' Every function returns a Long: 0 on success, a negative result code on
' failure. Qm_IO_Get_Do, Qm_IO_Get_Di, Qm_7x30_Get_Di and Qm_7x30_Get_Do
' return their data (0 or more) in place of 0.
'
' Call Qm_Open before the device functions and Qm_Close when done.
' Qm_Set_IPAddress changes the PC's neighbour table and needs Office started
' with "Run as administrator"; otherwise it returns -1011.
Option Explicit

#If VBA7 Then

' Analog input (model 7608, channels 1-8)
Public Declare PtrSafe Function Qm_7608_AD_Set_OffsetBinary Lib "Qm_Nio.dll" _
    (ByVal host As String, ByVal mode As Long) As Long
Public Declare PtrSafe Function Qm_7608_AD_Get Lib "Qm_Nio.dll" _
    (ByVal host As String, ByVal channel As Long, ByRef value As Integer) As Long
Public Declare PtrSafe Function Qm_7608_AD_Get_MultiChannel Lib "Qm_Nio.dll" _
    (ByVal host As String, ByVal count As Long, ByRef firstValue As Integer) As Long
Public Declare PtrSafe Function Qm_7608_AD_Set_Range Lib "Qm_Nio.dll" _
    (ByVal host As String, ByVal rangeCode As Long) As Long
Public Declare PtrSafe Function Qm_7608_AD_Set_ScanSpeed Lib "Qm_Nio.dll" _
    (ByVal host As String, ByVal speed As Long) As Long
Public Declare PtrSafe Function Qm_7608_AD_Set_ChannelInterval Lib "Qm_Nio.dll" _
    (ByVal host As String, ByVal interval As Long) As Long
Public Declare PtrSafe Function Qm_7608_AD_Set_NumOfSampling Lib "Qm_Nio.dll" _
    (ByVal host As String, ByVal number As Long) As Long

' Analog output (model 7204, channels 1-4, codes -2048 to 4095)
Public Declare PtrSafe Function Qm_7204_DA_Set_OffsetBinary Lib "Qm_Nio.dll" _
    (ByVal host As String, ByVal mode As Long) As Long
Public Declare PtrSafe Function Qm_7204_DA_Set_MultiChannel Lib "Qm_Nio.dll" _
    (ByVal host As String, ByVal count As Long, ByRef firstValue As Integer) As Long
Public Declare PtrSafe Function Qm_7204_DA_Set Lib "Qm_Nio.dll" _
    (ByVal host As String, ByVal channel As Long, ByVal value As Integer) As Long
Public Declare PtrSafe Function Qm_7204_DA_Get_MultiChannel Lib "Qm_Nio.dll" _
    (ByVal host As String, ByVal count As Long, ByRef firstValue As Integer) As Long
Public Declare PtrSafe Function Qm_7204_DA_Get Lib "Qm_Nio.dll" _
    (ByVal host As String, ByVal channel As Long, ByRef value As Integer) As Long

' Digital I/O
Public Declare PtrSafe Function Qm_IO_Set_Do Lib "Qm_Nio.dll" _
    (ByVal host As String, ByVal state As Long) As Long
Public Declare PtrSafe Function Qm_IO_Get_Do Lib "Qm_Nio.dll" _
    (ByVal host As String) As Long
Public Declare PtrSafe Function Qm_IO_Get_Di Lib "Qm_Nio.dll" _
    (ByVal host As String) As Long

' Network module: find and assign addresses (mac as "00-20-4A-84-FE-4C")
Public Declare PtrSafe Function Qm_Set_IPAddress Lib "Qm_Nio.dll" _
    (ByVal mac As String, ByVal ip As String, ByVal number As Long) As Long
Public Declare PtrSafe Function Qm_Get_IPAddress Lib "Qm_Nio.dll" _
    (ByVal mac As String, ByVal buffer As String, ByVal size As Long) As Long

' Pin I/O models (7x30)
Public Declare PtrSafe Function Qm_7x30_Get_Di Lib "Qm_Nio.dll" _
    (ByVal host As String, ByVal which As Long) As Long
Public Declare PtrSafe Function Qm_7x30_Get_Do Lib "Qm_Nio.dll" _
    (ByVal host As String) As Long
Public Declare PtrSafe Function Qm_7x30_Set_Do Lib "Qm_Nio.dll" _
    (ByVal host As String, ByVal state As Long) As Long

' Library
Public Declare PtrSafe Function Qm_Open Lib "Qm_Nio.dll" () As Long
Public Declare PtrSafe Function Qm_Close Lib "Qm_Nio.dll" () As Long
Public Declare PtrSafe Function Qm_Get_Firm_Version Lib "Qm_Nio.dll" _
    (ByVal host As String, ByVal buffer As String, ByVal size As Long) As Long
Public Declare PtrSafe Function Qm_Get_Dll_Version Lib "Qm_Nio.dll" _
    (ByVal buffer As String, ByVal size As Long) As Long

#Else

' The same for Office before 2010 (VBA 6, 32-bit only), without PtrSafe.
Public Declare Function Qm_7608_AD_Set_OffsetBinary Lib "Qm_Nio.dll" _
    (ByVal host As String, ByVal mode As Long) As Long
Public Declare Function Qm_7608_AD_Get Lib "Qm_Nio.dll" _
    (ByVal host As String, ByVal channel As Long, ByRef value As Integer) As Long
Public Declare Function Qm_7608_AD_Get_MultiChannel Lib "Qm_Nio.dll" _
    (ByVal host As String, ByVal count As Long, ByRef firstValue As Integer) As Long
Public Declare Function Qm_7608_AD_Set_Range Lib "Qm_Nio.dll" _
    (ByVal host As String, ByVal rangeCode As Long) As Long
Public Declare Function Qm_7608_AD_Set_ScanSpeed Lib "Qm_Nio.dll" _
    (ByVal host As String, ByVal speed As Long) As Long
Public Declare Function Qm_7608_AD_Set_ChannelInterval Lib "Qm_Nio.dll" _
    (ByVal host As String, ByVal interval As Long) As Long
Public Declare Function Qm_7608_AD_Set_NumOfSampling Lib "Qm_Nio.dll" _
    (ByVal host As String, ByVal number As Long) As Long
Public Declare Function Qm_7204_DA_Set_OffsetBinary Lib "Qm_Nio.dll" _
    (ByVal host As String, ByVal mode As Long) As Long
Public Declare Function Qm_7204_DA_Set_MultiChannel Lib "Qm_Nio.dll" _
    (ByVal host As String, ByVal count As Long, ByRef firstValue As Integer) As Long
Public Declare Function Qm_7204_DA_Set Lib "Qm_Nio.dll" _
    (ByVal host As String, ByVal channel As Long, ByVal value As Integer) As Long
Public Declare Function Qm_7204_DA_Get_MultiChannel Lib "Qm_Nio.dll" _
    (ByVal host As String, ByVal count As Long, ByRef firstValue As Integer) As Long
Public Declare Function Qm_7204_DA_Get Lib "Qm_Nio.dll" _
    (ByVal host As String, ByVal channel As Long, ByRef value As Integer) As Long
Public Declare Function Qm_IO_Set_Do Lib "Qm_Nio.dll" _
    (ByVal host As String, ByVal state As Long) As Long
Public Declare Function Qm_IO_Get_Do Lib "Qm_Nio.dll" _
    (ByVal host As String) As Long
Public Declare Function Qm_IO_Get_Di Lib "Qm_Nio.dll" _
    (ByVal host As String) As Long
Public Declare Function Qm_Set_IPAddress Lib "Qm_Nio.dll" _
    (ByVal mac As String, ByVal ip As String, ByVal number As Long) As Long
Public Declare Function Qm_Get_IPAddress Lib "Qm_Nio.dll" _
    (ByVal mac As String, ByVal buffer As String, ByVal size As Long) As Long
Public Declare Function Qm_7x30_Get_Di Lib "Qm_Nio.dll" _
    (ByVal host As String, ByVal which As Long) As Long
Public Declare Function Qm_7x30_Get_Do Lib "Qm_Nio.dll" _
    (ByVal host As String) As Long
Public Declare Function Qm_7x30_Set_Do Lib "Qm_Nio.dll" _
    (ByVal host As String, ByVal state As Long) As Long
Public Declare Function Qm_Open Lib "Qm_Nio.dll" () As Long
Public Declare Function Qm_Close Lib "Qm_Nio.dll" () As Long
Public Declare Function Qm_Get_Firm_Version Lib "Qm_Nio.dll" _
    (ByVal host As String, ByVal buffer As String, ByVal size As Long) As Long
Public Declare Function Qm_Get_Dll_Version Lib "Qm_Nio.dll" _
    (ByVal buffer As String, ByVal size As Long) As Long

#End If

' The text in a buffer that the DLL filled: everything before the first NUL.
Public Function QmText(ByVal buffer As String) As String
    Dim ending As Long
    ending = InStr(buffer, vbNullChar)
    If ending > 0 Then QmText = Left$(buffer, ending - 1) Else QmText = buffer
End Function

' An example: opens the library, reads the analog inputs and the digital
' input of one device, writes its analog outputs and digital output, and
' closes the library again, also after a failure. Change the folder and the
' device address to yours; the results appear in the Immediate window.
Public Sub QmNioExample()
    Const DLL_FOLDER As String = "C:\Qm_Nio\bin"
    Const DEVICE As String = "192.168.0.10"
    Dim result As Long
    Dim buffer As String
    Dim value As Integer
    Dim inputs(0 To 7) As Integer
    Dim outputs(0 To 3) As Integer
    Dim i As Long

    ChDrive Left$(DLL_FOLDER, 1)
    ChDir DLL_FOLDER

    buffer = String$(50, vbNullChar)
    result = Qm_Get_Dll_Version(buffer, 50)
    Debug.Print "library: "; QmText(buffer)

    result = Qm_Open()
    If result <> 0 Then
        Debug.Print "Qm_Open failed: "; result
        GoTo CloseLibrary
    End If

    ' Read: channel 1 alone, then channels 1 to 8 into inputs(0 To 7).
    result = Qm_7608_AD_Get(DEVICE, 1, value)
    If result <> 0 Then GoTo Failed
    Debug.Print "analog input 1: "; value
    result = Qm_7608_AD_Get_MultiChannel(DEVICE, 8, inputs(0))
    If result <> 0 Then GoTo Failed
    For i = 0 To 7
        Debug.Print "analog input "; i + 1; ": "; inputs(i)
    Next i
    result = Qm_IO_Get_Di(DEVICE)
    If result < 0 Then GoTo Failed
    Debug.Print "digital input: "; result

    ' Write: the four analog outputs from outputs(0 To 3), then the digital output.
    For i = 0 To 3
        outputs(i) = CInt(1000 * i)
    Next i
    result = Qm_7204_DA_Set_MultiChannel(DEVICE, 4, outputs(0))
    If result <> 0 Then GoTo Failed
    result = Qm_IO_Set_Do(DEVICE, 1)
    If result <> 0 Then GoTo Failed
    Debug.Print "outputs written"
    GoTo CloseLibrary

Failed:
    Debug.Print "device call failed: "; result
CloseLibrary:
    Qm_Close
End Sub
